/*
 * The destructor clears the mark, so IsObject then answers false.
 */
#include "engine/base/safe_object.h"

namespace kura {

TSafeObject::~TSafeObject() { FObjectMark = 0; }

}  // namespace kura
