// Pre-send set-up of a message whose binding-table index (and sampler index)
// is known only at run time: the clamped index is added to the static
// descriptor in the address register a0.0, which the SEND then takes as its
// descriptor.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_status.h"

class IRInstruction;
class NativeCodeEmitter;
struct EmitterLayoutRow;

// Emits the set-up for the index source at indexSource (when indexPresent)
// and the sampler source at samplerSource (when samplerPresent); an
// immediate source is folded into the descriptor. A register index is
// clamped to limit; a register sampler value is masked to bits 8-11. Returns
// the status of the last append.
CompilerStatus EmitMessageDescriptorSetup(NativeCodeEmitter* emitter, IRInstruction* instruction,
                                          bool indexPresent, uint32_t indexSource,
                                          bool samplerPresent, uint32_t samplerSource,
                                          uint32_t descriptor, uint32_t limit);

// a0.0 = the descriptor plus the register surface index at source, clamped
// to the binding table's last entry: a surface the program chose at run time
// never addresses past the table.
CompilerStatus EmitClampedSurfaceDescriptor(NativeCodeEmitter* emitter, IRInstruction* instruction,
                                            uint32_t source, uint32_t descriptor);

// The index limits of the binding ranges: range B for a message whose
// static binding index is bindingIndex (0 when the range ends before it),
// and range G (its last index less its base, also when the range's count
// word equals the span + 1).
uint32_t PreSendLimitRangeB(const EmitterLayoutRow& row, uint32_t bindingIndex);
uint32_t PreSendLimitRangeG(const EmitterLayoutRow& row);
