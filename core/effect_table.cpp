/*
 * Finds effect rows by scanning EffectTable from the top.
 */
#include "core/effect_table.h"
#include <cstring>

const EffectRow* effectOfCommand(UINT id) {
    for (const EffectRow& row : EffectTable) {
        // Without the zero test, id 0 would match Negative, whose secondId is 0.
        if (row.id == id || (row.secondId != 0 && row.secondId == id)) return &row;
    }
    return nullptr;
}

const EffectRow* effectNamed(const char* name) {
    for (const EffectRow& row : EffectTable) {
        if (std::strcmp(row.batchName, name) == 0) return &row;
    }
    return nullptr;
}
