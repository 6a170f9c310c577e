// The keys under which widgets and other objects carry their data
// (g_object_get_data / g_object_set_data): one named constant per key, with
// what the objects hold under it, so that a misspelt key does not compile.
// tools/checks/object_keys.py rewrite adds the keys it finds written as bare
// strings; a new key is added here by hand or by that script.
#ifndef VELMOL_CORE_GTK_OBJECT_KEYS_H
#define VELMOL_CORE_GTK_OBJECT_KEYS_H

namespace velmol {
namespace object_key {

inline constexpr char Face_Front[] = "Face Front";
inline constexpr char copy[] = "copy";
inline constexpr char count[] = "count";  // int
inline constexpr char model[] = "model";  // model *
inline constexpr char owner[] = "owner";  // GObject *
inline constexpr char source[] = "source";
inline constexpr char x_entry[] = "x_entry";  // GtkWidget *

}  // namespace object_key
}  // namespace velmol

#endif
