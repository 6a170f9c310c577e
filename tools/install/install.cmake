# The installation tree, <prefix>/share/VEL (VEL_ROOT of a login shell):
#   VELMOL/bin     the programs, the converters and the stand-ins of the
#                  outside programs velmol.conf names
#   VELMOL/data    velmol.conf, velsubmit.conf, SGE.job, the window icon
#   VELMOL/blocks, VELMOL/fragments, VELMOL/doc
#   bin            the engine's directory: serial and parallel engine
#                  stand-ins and the one-host remote shell
#   BASDIR         the basis sets (VEL_BASDIR), from psi4-data
#   examples       the bundled example job
# The programs are also linked into <prefix>/bin, and a login shell gets
# VEL_ROOT and the paths of the tree from VEL_PROFILE_DIR/vel.sh. Paths inside share/VEL are relative to
# the prefix only, so `cmake --install --prefix` and DESTDIR installs work.
set(VEL_PROFILE_DIR /etc/profile.d CACHE PATH "Where the login shell's VEL_ROOT file goes")
set(VEL_SHARE share/VEL)
set(VEL_DATA_SRC ${CMAKE_SOURCE_DIR}/velmol/data)

set(VEL_PROGRAMS)
foreach(p velmol velpoint logsift GEOMRELAX quickdeck velsubmit)
  if(TARGET ${p})
    install(TARGETS ${p} RUNTIME DESTINATION ${VEL_SHARE}/VELMOL/bin)
    list(APPEND VEL_PROGRAMS ${p})
  endif()
endforeach()

# Every stand-in of tools/standins sits where velmol.conf looks for it; the
# serial engine and the parallel engine's stand-in in the engine's directory.
# Files only: Python leaves a __pycache__ directory beside the stand-ins once
# the tests have run them, which install(PROGRAMS) refuses.
file(GLOB VEL_STANDINS LIST_DIRECTORIES false CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/standins/*)
list(FILTER VEL_STANDINS EXCLUDE REGEX "([.]py|/velserial)$")
install(PROGRAMS ${VEL_STANDINS} DESTINATION ${VEL_SHARE}/VELMOL/bin)
install(FILES ${CMAKE_SOURCE_DIR}/tools/standins/standin_common.py DESTINATION ${VEL_SHARE}/VELMOL/bin)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/standins/velserial DESTINATION ${VEL_SHARE}/bin)
if(EXISTS ${CMAKE_SOURCE_DIR}/tools/services/local_rsh)
  install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/services/local_rsh DESTINATION ${VEL_SHARE}/bin)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/tools/standins/standin_common.py DESTINATION ${VEL_SHARE}/bin)
if(TARGET vel_pvm_standin)
  install(TARGETS vel_pvm_standin RUNTIME DESTINATION ${VEL_SHARE}/bin)
endif()

# velmol/data: its files go to VELMOL/data; its trees (blocks, fragments,
# doc) beside it. A tree is installed beside its place and swapped in, so
# files dropped from it do not linger and an interrupted install keeps the
# old one.
file(GLOB VEL_DATA_ENTRIES CONFIGURE_DEPENDS ${VEL_DATA_SRC}/*)
set(VEL_TREES)
foreach(entry ${VEL_DATA_ENTRIES})
  get_filename_component(name ${entry} NAME)
  if(IS_DIRECTORY ${entry})
    install(CODE "file(REMOVE_RECURSE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VEL_SHARE}/VELMOL/${name}.new\")")
    install(DIRECTORY ${entry}/ DESTINATION ${VEL_SHARE}/VELMOL/${name}.new)
    list(APPEND VEL_TREES VELMOL/${name})
  else()
    install(FILES ${entry} DESTINATION ${VEL_SHARE}/VELMOL/data)
  endif()
endforeach()

# The basis sets installed with the engine: the common sets written into
# BASDIR from the Gaussian 94 files of Debian's psi4-data (basis_sets.py
# names them and describes their format). Written at install time, not kept
# in the sources: they are the package's files under the names the decks
# give the engine. Other files of BASDIR (a user's own sets) stay.
set(VEL_PSI4_BASIS_DIR /usr/share/psi4/basis CACHE PATH "psi4-data's basis sets, the source of BASDIR's")
install(DIRECTORY DESTINATION ${VEL_SHARE}/BASDIR)
install(CODE "execute_process(COMMAND \"${Python3_EXECUTABLE}\" \"${CMAKE_CURRENT_LIST_DIR}/basis_sets.py\"
                --from \"${VEL_PSI4_BASIS_DIR}\"
                --to \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VEL_SHARE}/BASDIR\"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR \"The basis sets were not installed (see above).\")
endif()")

add_test(NAME install_basis_sets COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/tests/basis_sets_test.py
                                         ${VEL_PSI4_BASIS_DIR})

# The bundled example job (the README's first session opens it from here).
file(GLOB VEL_EXAMPLE CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/testdata/jobs/example/example.*)
list(FILTER VEL_EXAMPLE EXCLUDE REGEX "[.]expected$")
install(FILES ${VEL_EXAMPLE} DESTINATION ${VEL_SHARE}/examples)

# Then the trees are swapped in, the programs linked into <prefix>/bin and
# the login shell's file written (finish_install.cmake).
install(CODE "set(VEL_SHARE \"${VEL_SHARE}\")
set(VEL_TREES \"${VEL_TREES}\")
set(VEL_PROGRAMS \"${VEL_PROGRAMS}\")
set(VEL_PROFILE_DIR \"${VEL_PROFILE_DIR}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/finish_install.cmake)

# The installed suite, checked from login shells with an empty environment:
# installed into a DESTDIR below the build tree, so no root is needed.
if(TARGET velmol_builder AND TARGET velmol_glib)
  add_executable(conf_probe ${CMAKE_CURRENT_LIST_DIR}/tests/conf_probe.cpp)
  target_link_libraries(conf_probe PRIVATE velmol_builder velmol_glib)
  add_test(NAME install_login_shell
           COMMAND ${CMAKE_SOURCE_DIR}/tools/gui-run ${Python3_EXECUTABLE}
                   ${CMAKE_CURRENT_LIST_DIR}/tests/installed_suite.py
                   --destdir tmp ${CMAKE_BINARY_DIR})
  set_tests_properties(install_login_shell PROPERTIES LABELS gui TIMEOUT 1800)
endif()

# The README's first session on the installed suite as a new account meets
# it (first_session.py): the installed programs driven by clicks at the
# places widget_map reports and typed text; velsubmit's window pressed by
# its probe. Its parallel job goes to the Grid Engine CTest starts.
if(TARGET velsubmit_submit_probe)
  add_library(first_session_map MODULE ${CMAKE_CURRENT_LIST_DIR}/tests/widget_map.cpp)
  target_link_libraries(first_session_map PRIVATE PkgConfig::GTK2)
  add_test(NAME install_first_session
           COMMAND ${CMAKE_SOURCE_DIR}/tools/gui-run ${Python3_EXECUTABLE}
                   ${CMAKE_CURRENT_LIST_DIR}/tests/first_session.py
                   --map $<TARGET_FILE:first_session_map>
                   --module $<TARGET_FILE:velsubmit_submit_probe> ${CMAKE_BINARY_DIR})
  set_tests_properties(install_first_session PROPERTIES LABELS gui TIMEOUT 1800 SKIP_RETURN_CODE 77
                       FIXTURES_REQUIRED gridengine RESOURCE_LOCK "batch_queue;pvm_user")
endif()
