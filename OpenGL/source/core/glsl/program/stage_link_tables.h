// The tables one stage's register manager reads and fills, owned together,
// with the register manager's setup pointed at them: what compiles a stage
// on its own (the command line's --il, the back-end tests) works against.
#pragma once

#include <cstdint>
#include <memory>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"

struct StageLinkTables {
    InfoLog programLog;
    InfoLog verboseLog;
    VaryingPacker packer;
    AttribLocationTable bindings;
    ActiveAttributeTable active;
    VaryingTable varyings, outputVaryings, patchInputs, patchOutputs;
    FragDataLocationTable boundFragData, fragData;
    UniformManager programUniforms, contextUniforms;
    BufferBlockTable storageBlocks;
    RegisterManagerSetup setup;

    StageLinkTables(int32_t stageMask, int32_t versionIndex) {
        // The built-in manager of a context made for this stage alone. Its
        // record table grows to the fixed numbers the stage registers
        // rather than starting with all of them: the entries it never
        // reaches stay absent, as the empty entries of a full table are,
        // and the tables are made for every compile.
        contextUniforms.indexBase = 0;
        setup.stageMask = stageMask;
        setup.versionIndex = versionIndex;
        setup.programLog = &programLog;
        setup.verboseLog = &verboseLog;
        setup.builtins = &BuiltinVariableMaps::Shared();
        setup.packer = &packer;
        setup.attributeBindings = &bindings;
        setup.activeAttributes = &active;
        setup.varyingTable = &varyings;
        setup.outputVaryingTable = &outputVaryings;
        setup.patchInputTable = &patchInputs;
        setup.patchOutputTable = &patchOutputs;
        setup.boundFragData = &boundFragData;
        setup.fragData = &fragData;
        setup.uniformStorage = &programUniforms;
        setup.contextUniforms = &contextUniforms;
        setup.storageBlocks = &storageBlocks;
    }
    StageLinkTables(const StageLinkTables&) = delete;
    StageLinkTables& operator=(const StageLinkTables&) = delete;

    // The built-in maps the register manager reads: the standard ones,
    // shared by every stage compiled alone, until the tables are given
    // maps of their own to change.
    const BuiltinVariableMaps& Maps() const { return *setup.builtins; }
    BuiltinVariableMaps& EditMaps() {
        if (ownMaps_ == nullptr) {
            ownMaps_ = std::make_unique<BuiltinVariableMaps>(*setup.builtins);
            setup.builtins = ownMaps_.get();
        }
        return *ownMaps_;
    }

  private:
    std::unique_ptr<BuiltinVariableMaps> ownMaps_;
};
