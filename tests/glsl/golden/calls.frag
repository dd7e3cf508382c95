#version 420
uniform sampler2D s;
uniform Material { vec4 tint; float gloss; };
in vec2 uv;
out vec4 color;
float scale(float x, double k) { return x; }
float scale(double x, float k) { return x > 0.5 ? 1.0 : 0.0; }
void main() {
    vec3 n = normalize(vec3(uv, 1.0));
    vec4 t = texture(s, uv.yx);
    mat2 m = mat2(vec4(1.0, 2.0, 3.0, 4.0));
    float l = clamp(dot(n, vec3(0.0, 0.0, 1.0)), 0.0, 1.0);
    color = tint * t * scale(1, 1) + vec4(m[0], l, gloss);
}
