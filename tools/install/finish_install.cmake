# The last step of the install (run by `cmake --install`, with VEL_SHARE,
# VEL_TREES, VEL_PROGRAMS and VEL_PROFILE_DIR set before it).

set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${VEL_SHARE}")

# A data tree was installed beside its place: swapped in now, so that files
# dropped from it do not linger and an interrupted install keeps the old one.
foreach(tree ${VEL_TREES})
  set(d "${root}/${tree}")
  file(REMOVE_RECURSE "${d}.old")
  if(EXISTS "${d}" OR IS_SYMLINK "${d}")
    file(RENAME "${d}" "${d}.old")
  endif()
  file(RENAME "${d}.new" "${d}")
  file(REMOVE_RECURSE "${d}.old")
  message(STATUS "Installing: ${d}")
endforeach()

# Writes text to a temporary beside path and renames it into place.
function(vel_write_file path text mode)
  file(WRITE "${path}.tmp" "${text}")
  file(CHMOD "${path}.tmp" PERMISSIONS ${mode})
  file(RENAME "${path}.tmp" "${path}")
  message(STATUS "Installing: ${path}")
endfunction()

# One word for /bin/sh: single-quoted, a quote inside as '\''.
function(vel_shell_quote out text)
  string(REPLACE "'" "'\\''" text "${text}")
  set(${out} "'${text}'" PARENT_SCOPE)
endfunction()

# The programs on the system's PATH, by relative links (so a DESTDIR tree
# stays whole when moved into place).
set(bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
file(MAKE_DIRECTORY "${bin}")
foreach(p ${VEL_PROGRAMS})
  file(REMOVE "${bin}/${p}")
  file(CREATE_LINK "../${VEL_SHARE}/VELMOL/bin/${p}" "${bin}/${p}" SYMBOLIC)
  message(STATUS "Linking: ${bin}/${p}")
endforeach()

set(exec_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(read_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The parallel engine under the name the shipped velsubmit.conf gives it.
# Started through exec, not a link: velsubmit finds the engine's processes
# by the name vel_pvm.x, and a link's name would be the process's name.
vel_shell_quote(engine "${CMAKE_INSTALL_PREFIX}/${VEL_SHARE}/bin/vel_pvm.x")
vel_write_file("${bin}/vel_pvm" "#!/bin/sh\nexec ${engine} \"$@\"\n" "${exec_mode}")

# A login shell's VEL_ROOT, and the configurations and the basis sets of its
# tree, so that no program warns of a variable it lacks; a value set before
# stays (it is the override).
vel_shell_quote(q "${CMAKE_INSTALL_PREFIX}/${VEL_SHARE}")
set(text "# VEL suite: its installation tree. Values set before are kept.\n")
string(APPEND text "[ -n \"\${VEL_ROOT:-}\" ] || VEL_ROOT=${q}\nexport VEL_ROOT\n")
string(APPEND text "[ -n \"\${VELMOL_CONF:-}\" ] || VELMOL_CONF=\"\$VEL_ROOT/VELMOL/data/velmol.conf\"\nexport VELMOL_CONF\n")
string(APPEND text "[ -n \"\${VELSUBMIT_CONF:-}\" ] || VELSUBMIT_CONF=\"\$VEL_ROOT/VELMOL/data/velsubmit.conf\"\nexport VELSUBMIT_CONF\n")
string(APPEND text "[ -n \"\${VEL_BASDIR:-}\" ] || VEL_BASDIR=\"\$VEL_ROOT/BASDIR\"\nexport VEL_BASDIR\n")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${VEL_PROFILE_DIR}")
vel_write_file("$ENV{DESTDIR}${VEL_PROFILE_DIR}/vel.sh" "${text}" "${read_mode}")
