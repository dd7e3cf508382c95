#include "OpenGL/source/core/glsl/backend/link_varying_traversers.h"

#include <cstring>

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
            inputNames->insert(output);
        }
    } else if (qualifier == 5 || qualifier == 7) {
        // Tessellation control outputs are read by index across invocations.
        if (stageIndex != 1 && node->type.layoutLocation == -1 && readNames->count(name) == 0) {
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
