#include "compiler/native/pooled_list.h"

template class PooledList<uint32_t>;
