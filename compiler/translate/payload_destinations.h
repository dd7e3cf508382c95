// The translation's last step: the registers of the message payloads.
#pragma once

#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/register_layout.h"

// For every instruction of the stream, in order: adds its preserved-
// destination sources, then gives its fixed-register destinations their
// registers from the layout's payload table. A destination the table leaves
// at register 0, the dispatch header, keeps the register the translation
// numbered it with, or, when it has none, gets a range of its own after the
// laid-out registers, placed by register allocation; at 0 every such message
// would seem to overwrite the header and the registers after it.
void PlacePayloadDestinations(IRInstructionStream* stream, RegisterLayout* layout);
