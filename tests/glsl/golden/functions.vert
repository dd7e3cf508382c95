#version 330
in vec3 position;
uniform mat4 transform;
out vec3 shade;
vec3 scale(vec3 v, float k) { return v * k; }
float scale(float v, float k) { return v * k; }
void main() {
    vec4 p = transform * vec4(position, 1.0);
    shade = scale(position, 0.5) + vec3(scale(2.0, p.w));
}
