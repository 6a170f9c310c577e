#ifndef VELMOL_CORE_GTK_OBJECT_KEYS_H
#define VELMOL_CORE_GTK_OBJECT_KEYS_H

namespace velmol {
namespace object_key {

inline constexpr char model[] = "model";  // model *

}  // namespace object_key
}  // namespace velmol

#endif
