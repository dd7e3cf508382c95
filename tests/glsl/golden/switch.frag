#version 300 es
precision mediump float;
uniform int mode;
out vec4 color;
void main() {
    switch (mode) {
    case 0: color = vec4(1.0); break;
    case 1:
    case 2: { color = vec4(0.5); } break;
    default: color = vec4(0.0);
    }
}
