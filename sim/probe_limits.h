// The probe's implementation limits of the bound context.
#pragma once

// Prints the limits the context answers, one per line; an enum the context
// rejects is left out.
void PrintContextLimits();
