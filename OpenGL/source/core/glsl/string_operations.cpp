// The string operations of the GL side of the GLSL compiler, in a unit of
// their own that this library lists first: a static link that needs one of
// them for another library (the test framework, say) takes this unit and
// nothing that drags the GL context's objects in with it.
#include <string>

namespace glsl_string_operations {

std::string Exercise(const std::string& a, const char* b) {
    std::string s(a);
    s += b;
    s.append(a);
    s.insert(0, b);
    s.replace(0, 1, b);
    s.push_back('x');
    s.reserve(64);
    s.resize(3);
    s.erase(0, 1);
    std::string t = s + a + b;
    t.assign(b);
    t = s;
    return t.compare(a) < 0 ? t.substr(0, t.find(b)) : t;
}

}  // namespace glsl_string_operations
