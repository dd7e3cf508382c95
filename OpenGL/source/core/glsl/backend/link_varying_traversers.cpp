#include "OpenGL/source/core/glsl/backend/link_varying_traversers.h"

#include <cstring>

namespace {

// The names a flattened member is also known by: its enclosing structures
// ("_O;s;inner" of "_O;s;inner;m") and the variable itself ("s"), which a
// stage may use whole.
std::vector<std::string> EnclosingNames(const std::string& name) {
    std::vector<std::string> names;
    if (name.rfind("_O;", 0) != 0) return names;
    const size_t owner = name.find(';', 3);
    if (owner == std::string::npos) return names;
    names.push_back(name.substr(3, owner - 3));
    for (size_t at = name.find(';', owner + 1); at != std::string::npos;
         at = name.find(';', at + 1)) {
        names.push_back(name.substr(0, at));
    }
    return names;
}

}  // namespace

void* OutputPruneTraverser::VisitSymbol(GlslSymbolNode* node, void*) {
    const int32_t qualifier = node->type.qualifier;
    const std::string name =
        node->name != nullptr ? std::string(node->name->data(), node->name->size()) : std::string();
    if (qualifier == 4 || qualifier == 6) {
        const size_t found = name.find("_I;");
        if (found == std::string::npos) {
            inputNames->insert(name);
        } else {
            std::string output = name;
            output.replace(found, 3, "_O;");
            // A member read keeps the previous stage's whole structure as
            // well as its member.
            for (std::string& enclosing : EnclosingNames(output))
                inputNames->insert(std::move(enclosing));
            inputNames->insert(output);
        }
    } else if (qualifier == 5 || qualifier == 7) {
        // Tessellation control outputs are read by index across invocations.
        bool read = readNames->count(name) != 0;
        // A member is read where the next stage reads its structure whole.
        for (const std::string& enclosing : EnclosingNames(name))
            read = read || readNames->count(enclosing) != 0;
        if (stageIndex != 1 && node->type.layoutLocation == -1 && !read) {
            node->type.qualifier = kQualTemporary;
        }
    }
    return nullptr;
}

void* InputLocationTraverser::VisitSymbol(GlslSymbolNode* node, void*) {
    switch (node->type.qualifier) {
        case 4:
        case 6:
        case 8:
        case 25:
        case 27:
        case 29:
        case 31:
        case 53:
        case 54:
        case 55:
        case 56:
        case 61:
            names->insert(node->name != nullptr
                              ? std::string(node->name->data(), node->name->size())
                              : std::string());
            locations.push_back(node->type.layoutLocation);
            break;
        default:
            break;
    }
    return nullptr;
}

void InputLocationTraverser::EndTraversal() {
    highestLocation = -1;
    for (int32_t location : locations) {
        if (location > highestLocation) highestLocation = location;
    }
}
