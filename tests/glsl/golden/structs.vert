#version 150
struct Light { vec3 direction; float power[2]; };
struct Scene { Light key; Light fill; };
uniform Scene scene;
float total(Light l) { return l.power[0] + l.power[1]; }
void main() {
    Light l = scene.key;
    float t = total(l) + scene.fill.direction.y;
    vec2 d = l.direction.xz * t;
}
