// Command line, geometry readers and the deck text loader.
#include "quickdeck/geom_readers.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "util/indexes.h"

namespace quickdeck {

namespace {

const char *kUsage =
    "Usage: quickdeck <file_name.vlb> [<file_name.inp>]  or \n"
    "       quickdeck -none            <file_name.inp>\n";

// Adds one atom; false (with a message) when the atom cannot be held.
bool add_atom(deck_model &m, const double *xyz, const char *symbol, const std::string &line) {
  if (std::strlen(symbol) > 2) {
    std::fprintf(stderr, "Atom symbol longer than two characters on line:\n %s\n", line.c_str());
    return false;
  }
  if (m.Geom_ATOMS >= kMaxAtoms) {
    std::fprintf(stderr, "More than %d atoms: the geometry cannot be held.\n", kMaxAtoms);
    return false;
  }
  std::string s(symbol);
  for (char &c : s) c = char(std::tolower((unsigned char)c));
  m.XNuc.push_back({xyz[0], xyz[1], xyz[2]});
  m.AtSymb.push_back(s);
  m.Geom_ATOMS++;
  return true;
}

// The whole file, or false when it cannot be opened or read (a directory,
// say).
bool slurp(const char *path, std::string &text) {
  std::FILE *fp = path ? std::fopen(path, "rb") : nullptr;
  if (!fp) return false;
  std::string t;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) t.append(buf, n);
  bool ok = !std::ferror(fp);
  std::fclose(fp);
  if (ok) text.swap(t);
  return ok;
}

// Hands out the lines of a text one by one, without their line ends.
struct line_reader {
  const std::string &text;
  size_t pos = 0;
  bool next(std::string &line) {
    if (pos >= text.size()) return false;
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    line.assign(text, pos, end - pos);
    pos = end + 1;
    return true;
  }
};

void clear_atoms(deck_model &m) {
  m.Geom_ATOMS = 0;
  m.XNuc.clear();
  m.AtSymb.clear();
}

}  // namespace

int parse_arguments(int argc, const char *const *argv, deck_files &files) {
  bool none = argc >= 2 && std::strcmp(argv[1], "-none") == 0;
  if (argc < 2 || (none && argc < 3)) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  if (none) {
    files.has_inp = true;
    files.inp_file = argv[2];
    return 0;
  }
  files.has_vlb = true;
  files.vlb_file = argv[1];
  if (argc >= 3) {
    files.has_inp = true;
    files.inp_file = argv[2];
  }
  return 0;
}

int read_vlb_geom(const char *path, deck_model &m, deck_files &files) {
  clear_atoms(m);
  if (!path) return -1;
  const char *slash = rmy_index(path, '/');
  m.geom_file_name = slash ? slash + 1 : path;
  const char *dot = rmy_index(path, '.');
  if (!dot || std::strcmp(dot, ".vlb") != 0) {
    std::fprintf(stderr, "Invalid extension.  Unable to open %s file.\n", path);
    return -1;
  }
  std::string text;
  if (!slurp(path, text)) {
    std::fprintf(stderr, "Ubable to open %s file.\n", path);
    return -1;
  }
  if (files.has_inp)
    files.input_file_name = files.inp_file;
  else
    files.input_file_name = std::string(path, size_t(dot - path)) + ".inp";

  float scale = 1.0f;
  line_reader in{text};
  std::string line;
  bool pending = in.next(line);
  while (pending) {
    if (line.compare(0, 6, "$coord") != 0) {
      pending = in.next(line);
      continue;
    }
    if (line.size() > 7) {
      float f;
      int got = std::sscanf(line.c_str() + 7, "%f", &f);
      if (got == 1) scale = f;
      else if (got == 0) scale = 1.0f;
    }
    // Atom lines up to the next "$" line, which the outer search sees again.
    while ((pending = in.next(line)) && line.compare(0, 1, "$") != 0) {
      double xyz[3];
      char sym[256];
      if (std::sscanf(line.c_str(), "%lf %lf %lf %255s", &xyz[0], &xyz[1], &xyz[2], sym) < 4) {
        std::fprintf(stderr, "Input error on line:\n %s\n", line.c_str());
        continue;
      }
      for (double &x : xyz) x = x * double(scale) * kAngstromToBohr;
      if (!add_atom(m, xyz, sym, line)) return -1;
    }
  }
  return 0;
}

int read_inp_geom(const char *path, deck_model &m, deck_files &files) {
  std::string text;
  if (!slurp(path, text)) {
    std::fprintf(stderr, "Unable to open input file %s\n\n", path ? path : "");
    return -1;
  }
  files.input_file_name = path;
  clear_atoms(m);
  bool in_geom = false;
  double unit = 0.52917706;
  line_reader in{text};
  std::string line;
  while (in.next(line)) {
    for (char &c : line) c = char(std::tolower((unsigned char)c));
    if (!in_geom) {
      if (line.compare(0, 4, "geom") == 0) {
        in_geom = true;
        if (line.find("bohr") == std::string::npos) unit = 1.0;
      }
      continue;
    }
    double xyz[3];
    char sym[256];
    int num;
    bool atom = std::sscanf(line.c_str(), "%d %255s %lf %lf %lf", &num, sym, &xyz[0], &xyz[1],
                            &xyz[2]) == 5 ||
                std::sscanf(line.c_str(), "%255s %lf %lf %lf", sym, &xyz[0], &xyz[1], &xyz[2]) ==
                    4;
    if (!atom) break;
    for (double &x : xyz) x = x * unit * kAngstromToBohr;
    if (!add_atom(m, xyz, sym, line)) return -1;
  }
  return 0;
}

int read_input_file(const char *path, std::string &text) {
  return slurp(path, text) ? 0 : -1;
}

int start_quickdeck(int argc, const char *const *argv, deck_model &m, deck_files &files) {
  parse_arguments(argc, argv, files);
  if (files.has_vlb) {
    if (read_vlb_geom(files.vlb_file.c_str(), m, files) != 0) {
      std::printf("Cannot read the %s file!\n", files.vlb_file.c_str());
      return 0;
    }
    return 1;
  }
  if (files.has_inp) {
    if (read_inp_geom(files.inp_file.c_str(), m, files) != 0) {
      std::printf("No geometry information found in %s file!\n", files.inp_file.c_str());
      return 0;
    }
    return 1;
  }
  return 0;
}

}  // namespace quickdeck
