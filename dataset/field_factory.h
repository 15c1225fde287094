// The field object for a field definition, of the class its type needs.
#pragma once

#include <memory>

#include "dataset/field.h"
#include "dataset/field_def.h"

namespace kura {

// Named, sized and marked required as `def` says; not yet attached to a data set.
std::unique_ptr<TField> CreateField(const TFieldDef& def);
// The same for a type and size, for persistent fields made by code.
std::unique_ptr<TField> CreateField(TFieldType type, std::string name, uint32_t size = 0);

}  // namespace kura
