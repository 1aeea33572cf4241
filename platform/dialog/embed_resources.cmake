# SPDX-License-Identifier: Apache-2.0
# tillkit_embed_resources(OUT_VAR SCRIPT SYMBOL): a C++ source holding the bytes of a resource script
# as `extern const unsigned char SYMBOL[]` (NUL-terminated) and `extern const unsigned SYMBOL_size`.
# Run as a script (cmake -P) it writes the source: -DIN=... -DOUT=... -DSYMBOL=...
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ ${IN} hex HEX)
  string(LENGTH "${hex}" n)
  math(EXPR size "${n} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  # The script's name without its folder: a source naming the tree's folder would be another source
  # for the compiler cache in every clone.
  get_filename_component(script_name ${IN} NAME)
  file(WRITE ${OUT} "// Generated from ${script_name}; do not edit.\nextern const unsigned char ${SYMBOL}[] = {\n${bytes}0x00};\nextern const unsigned ${SYMBOL}_size = ${size};\n")
  return()
endif()

function(tillkit_embed_resources out_var script symbol)
  set(TILLKIT_EMBED_SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  get_filename_component(name ${script} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}_resources.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${script} -DOUT=${out} -DSYMBOL=${symbol} -P ${TILLKIT_EMBED_SCRIPT}
    DEPENDS ${script} ${TILLKIT_EMBED_SCRIPT}
    COMMENT "Embedding ${name} resources")
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()
