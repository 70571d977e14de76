# vendor_entry_points(<list> <out>)
#
# The entry points of one list macro of contract/vendor_api.h as name=bytes
# pairs, in the list's order: for the stand-ins' export tables, and for the
# Java client's list of the camera SDK's names.
function(vendor_entry_points list_name out)
  set(header "${PROJECT_SOURCE_DIR}/contract/vendor_api.h")
  file(READ "${header}" api)
  # The body of the requested list macro, as the preprocessor reads it: the
  # #define line and every line continued from it with a backslash.
  string(REGEX MATCH "#define ${list_name}\\(([^\n\\\\]|\\\\[^\n]|\\\\\n)*" body "${api}")
  if(NOT body)
    message(FATAL_ERROR "vendor_entry_points: list ${list_name} not found in ${header}")
  endif()
  string(REGEX MATCHALL "X(LUT)?\\([A-Za-z_0-9]+, [0-9]+," entries "${body}")
  # The header states each list's length (KAVRI_SDK_ENTRY_POINTS has
  # KAVRI_SDK_ENTRY_POINT_COUNT), which the C++ side checks against the list
  # itself: an entry this reading missed, or a list cut short, shows here.
  string(REGEX REPLACE "S$" "_COUNT" count_name "${list_name}")
  if(NOT api MATCHES "inline constexpr size_t ${count_name} = ([0-9]+);")
    message(FATAL_ERROR "vendor_entry_points: ${count_name} not found in ${header}")
  endif()
  set(count ${CMAKE_MATCH_1})
  list(LENGTH entries found)
  if(NOT found EQUAL count)
    message(FATAL_ERROR "vendor_entry_points: read ${found} entries of ${list_name} from ${header}, "
                        "but ${count_name} is ${count}: an entry is not in the form "
                        "X(name, bytes, ...) or XLUT(name, bytes, ...) that this reading expects")
  endif()
  # A change of the header reconfigures, so that the export lists follow it.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${header}")

  set(pairs "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "X(LUT)?\\(([A-Za-z_0-9]+), ([0-9]+)," "\\2=\\3" pair "${entry}")
    list(APPEND pairs "${pair}")
  endforeach()
  set(${out} "${pairs}" PARENT_SCOPE)
endfunction()

# vendor_exports(<target> LIST <KAVRI_SDK_ENTRY_POINTS|KAVRI_CONVERTER_ENTRY_POINTS>
#                [OMIT name...] [EXTRA name=bytes...])
#
# Restricts a vendor stand-in's export table to the entry points of one list in
# contract/vendor_api.h, less the OMIT names (variants for the binding tests),
# plus EXTRA names (the simulator's test controls). On 32-bit Windows the
# entry points are stdcall, so a .def maps each plain name to its decorated
# symbol (name@bytes); a wrong byte count fails the link. On 64-bit Windows
# no symbol is decorated and the .def names the plain ones (the linker would
# also take name@bytes there, quietly mapping it to name: not relied on).
# Elsewhere a linker version script keeps exactly these names global.
function(vendor_exports target)
  cmake_parse_arguments(VE "" "LIST" "OMIT;EXTRA" ${ARGN})
  vendor_entry_points(${VE_LIST} pairs)
  list(APPEND pairs ${VE_EXTRA})

  set(def "EXPORTS\n")
  set(map "{\n  global:\n")
  foreach(pair IN LISTS pairs)
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 0 name)
    list(GET parts 1 bytes)
    if(name IN_LIST VE_OMIT)
      continue()
    endif()
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      string(APPEND def "  ${name}\n")
    else()
      string(APPEND def "  ${name} = ${name}@${bytes}\n")
    endif()
    string(APPEND map "    ${name};\n")
  endforeach()
  string(APPEND map "  local:\n    *;\n};\n")

  set(dir "${CMAKE_CURRENT_BINARY_DIR}/exports")
  if(WIN32)
    file(WRITE "${dir}/${target}.def" "${def}")
    target_sources(${target} PRIVATE "${dir}/${target}.def")
  else()
    file(WRITE "${dir}/${target}.map" "${map}")
    target_link_options(${target} PRIVATE "LINKER:--version-script=${dir}/${target}.map")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${dir}/${target}.map")
  endif()
endfunction()
