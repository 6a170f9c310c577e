// Three writable globals (an inline one, which nm calls u as it does the
// keys, a visible one and a file-local one) beside read-only data the
// counter must leave out: inline key constants (unique symbols in
// .rodata.*), a const table and a const table of pointers.
namespace velmol {
namespace object_key {
inline constexpr char model[] = "model";
inline constexpr char glarea[] = "glarea";
}  // namespace object_key
}  // namespace velmol

extern const int steps[3];
const int steps[3] = {1, 2, 3};
extern const char *const names[2];
const char *const names[2] = {"a", "b"};

inline int generation;
int runs;
static int last_seen;

const char *key(int i)
{
    last_seen = i;
    runs++;
    generation++;
    return i ? velmol::object_key::model : velmol::object_key::glarea;
}

int seen()
{
    return last_seen;
}
