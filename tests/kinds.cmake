# What each test does, read from the test sources, for the labels:
#
#   framsel_test_kinds(<e2e_out> <interop_out> <commands> FILES <file>...)
#
# sets <e2e_out> to gtest filter patterns of the tests that run the built
# program, and <interop_out> to those of the tests that run one of
# <commands> (a regex of program names, such as "djpeg|cjpeg"). A test runs
# the program when its body names FRAMSEL_BIN, and a command when its body
# starts a string with the command's name, then a space or the string's end
# (a shell command line); or when a helper it names does (at any depth), or
# the values its suite is instantiated with, or its fixture. Helpers in
# headers and in tests/support/ count in every file, the others in their own
# file only.
#
# The sources are read as the project lays them out: each top-level item
# (test, helper, table, instantiation) starts at column 0 and all else but
# its braces is indented. Comments are left out.

# The top-level items of a source as a list, without list separators or
# brackets inside an item.
function(framsel_source_items file out)
  file(READ ${file} text)
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(REPLACE "\\" "@backslash@" text "${text}")
  string(REPLACE ";" "@semicolon@" text "${text}")
  string(REPLACE "[" "@open@" text "${text}")
  string(REPLACE "]" "@close@" text "${text}")
  # Access specifiers sit at column 0 inside a class.
  string(REGEX REPLACE "\n(public|protected|private):" "\n \\1:" text "${text}")
  string(REGEX REPLACE "\n([^ \t\n#{}])" ";\\1" items "\n${text}")
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

# The name a helper item defines: the first word of its first line that a
# bracket, a subscript or an initialiser follows.
function(framsel_item_name item out)
  set(name "")
  string(FIND "${item}" "\n" end)
  string(SUBSTRING "${item}" 0 ${end} first)
  if(NOT first MATCHES "^(TEST|TEST_F|TEST_P|INSTANTIATE_TEST_SUITE_P)\\(" AND
     first MATCHES "([A-Za-z_][A-Za-z0-9_]*) *(\\(|@open@|=)")
    set(name ${CMAKE_MATCH_1})
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# Whether an item does what `marker` (a regex) finds, itself or by naming
# one of `names`.
function(framsel_item_does item marker names out)
  set(does FALSE)
  if(item MATCHES "${marker}")
    set(does TRUE)
  elseif(names)
    string(JOIN "|" any ${names})
    if(item MATCHES "[^A-Za-z0-9_](${any})[^A-Za-z0-9_]")
      set(does TRUE)
    endif()
  endif()
  set(${out} ${does} PARENT_SCOPE)
endfunction()

# The names of the helper items among `items` that do it, `names` (those
# known to) included: repeated until no helper is added, for helpers that
# call helpers.
function(framsel_helpers_that_do items marker names out)
  set(found ${names})
  set(grew TRUE)
  while(grew)
    set(grew FALSE)
    foreach(item IN LISTS items)
      framsel_item_name("${item}" name)
      if(name AND NOT name IN_LIST found)
        framsel_item_does("${item}" "${marker}" "${found}" does)
        if(does)
          list(APPEND found ${name})
          set(grew TRUE)
        endif()
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The filter patterns of the tests among `items` that do it.
function(framsel_tests_that_do items marker names out)
  # Suites whose every test does: by the values it is instantiated with, or
  # by its fixture.
  set(suites)
  foreach(item IN LISTS items)
    set(suite "")
    if(item MATCHES "^INSTANTIATE_TEST_SUITE_P\\([ \n]*[A-Za-z0-9_]*,[ \n]*([A-Za-z0-9_]+)")
      set(suite ${CMAKE_MATCH_1})
    elseif(item MATCHES "^(class|struct) ([A-Za-z0-9_]+)")
      set(suite ${CMAKE_MATCH_2})
    endif()
    if(suite)
      framsel_item_does("${item}" "${marker}" "${names}" does)
      if(does)
        list(APPEND suites ${suite})
      endif()
    endif()
  endforeach()
  set(patterns)
  foreach(item IN LISTS items)
    if(item MATCHES "^(TEST|TEST_F|TEST_P)\\([ \n]*([A-Za-z0-9_]+),[ \n]*([A-Za-z0-9_]+)")
      set(macro ${CMAKE_MATCH_1})
      set(suite ${CMAKE_MATCH_2})
      set(test ${CMAKE_MATCH_2}.${CMAKE_MATCH_3})
      framsel_item_does("${item}" "${marker}" "${names}" does)
      if(suite IN_LIST suites)
        set(does TRUE)
      endif()
      if(does AND macro STREQUAL "TEST_P")
        list(APPEND patterns "${test}/*" "*/${test}/*")
      elseif(does)
        list(APPEND patterns "${test}")
      endif()
    endif()
  endforeach()
  set(${out} ${patterns} PARENT_SCOPE)
endfunction()

function(framsel_test_kinds e2e_out interop_out commands)
  cmake_parse_arguments(PARSE_ARGV 3 ARG "" "" "FILES")
  set(shared_items)
  set(own_files)
  foreach(file IN LISTS ARG_FILES)
    if(file MATCHES "\\.h$" OR file MATCHES "/support/")
      framsel_source_items(${file} items)
      list(APPEND shared_items ${items})
    else()
      list(APPEND own_files ${file})
    endif()
  endforeach()

  set(program_re "FRAMSEL_BIN")
  set(command_re "\"(${commands})[ \"]")
  framsel_helpers_that_do("${shared_items}" "${program_re}" "" shared_program)
  framsel_helpers_that_do("${shared_items}" "${command_re}" "" shared_command)

  set(e2e)
  set(interop)
  foreach(file IN LISTS own_files)
    framsel_source_items(${file} items)
    framsel_helpers_that_do("${items}" "${program_re}" "${shared_program}" names)
    framsel_tests_that_do("${items}" "${program_re}" "${names}" patterns)
    list(APPEND e2e ${patterns})
    framsel_helpers_that_do("${items}" "${command_re}" "${shared_command}" names)
    framsel_tests_that_do("${items}" "${command_re}" "${names}" patterns)
    list(APPEND interop ${patterns})
  endforeach()
  set(${e2e_out} ${e2e} PARENT_SCOPE)
  set(${interop_out} ${interop} PARENT_SCOPE)
endfunction()
