#include "compiler/passes/pass_table_entries.h"

namespace {

BackEndPassTable MakeBuiltPassTable() {
    BackEndPassTable table = StandInPassTable();
    InstallFirstGroupPasses(&table);
    return table;
}

}  // namespace

const BackEndPassTable& BuiltPassTable() {
    static const BackEndPassTable table = MakeBuiltPassTable();
    return table;
}
