#version 400
subroutine vec4 colorType(vec4 c);
subroutine(colorType) vec4 red(vec4 c) { return c; }
subroutine uniform colorType pick;
out vec4 color;
void main() { color = red(vec4(1.0)); }
