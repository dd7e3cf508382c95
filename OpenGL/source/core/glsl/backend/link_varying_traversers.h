// Two passes the link driver runs over the stages' trees before the back
// end compiles them: one demotes outputs that the next stage does not read,
// one collects a stage's inputs and their locations.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "OpenGL/source/core/glsl/backend/back_end_traverser.h"

using VaryingNameSet = std::unordered_set<std::string>;

// Run from the last stage to the first: `inputNames` receives this stage's
// input names (block members under their output spelling), `readNames`
// holds what the next stage reads.
class OutputPruneTraverser : public BackEndTraverser {
  public:
    OutputPruneTraverser(int32_t stageIndex, VaryingNameSet* inputNames,
                         const VaryingNameSet* readNames)
        : BackEndTraverser(nullptr, nullptr),
          stageIndex(stageIndex),
          inputNames(inputNames),
          readNames(readNames) {}
    void* VisitSymbol(GlslSymbolNode* node, void* context) override;

    int32_t stageIndex;
    VaryingNameSet* inputNames;
    const VaryingNameSet* readNames;
};

class InputLocationTraverser : public BackEndTraverser {
  public:
    explicit InputLocationTraverser(VaryingNameSet* names)
        : BackEndTraverser(nullptr, nullptr), names(names) {}
    void* VisitSymbol(GlslSymbolNode* node, void* context) override;
    void EndTraversal() override;

    std::vector<int32_t> locations;
    VaryingNameSet* names;
    int32_t highestLocation = -1;
};
