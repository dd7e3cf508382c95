#version 130
uniform float limit;
void main() {
    float sum = 0.0;
    int i = 0;
    while (sum < limit) { sum += 1.0; if (sum > 8.0) break; else continue; }
    do { i++; } while (i < 3);
    for (int k = 0; k < 2; ++k) sum = sum > 1.0 ? sum - 1.0 : sum;
    if (!(sum == 0.0)) discard;
}
