# Build steps that turn files into C++ sources compiled into a program.

# The generator, run without the leak checker (a sanitized build runs it too).
set(QB_CODEGEN ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:qb_codegen>)

# qb_embedded_pages(TARGET DIR FUNCTION DEPENDS file...): a library holding every
# file of DIR compressed, reachable as `const qb::app_context::AssetTable& FUNCTION()`.
# DEPENDS names what the folder is made from (its files, or the build that writes it).
function(qb_embedded_pages target dir function)
  cmake_parse_arguments(arg "" "" "DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${QB_CODEGEN} assets ${dir} ${out} ${function}
    DEPENDS qb_codegen ${arg_DEPENDS}
    COMMENT "Embedding the pages of ${dir}"
    VERBATIM)
  add_library(${target} STATIC ${out})
  target_link_libraries(${target} PUBLIC qb_app_context)
endfunction()

# qb_app_context(OUTPUT APP_DIR [DEV_SERVER] SETTINGS key=value...): the source
# of the application context generated from the files of APP_DIR; DEV_SERVER
# lets the pages reach the local development servers.
function(qb_app_context output app_dir)
  cmake_parse_arguments(arg "DEV_SERVER" "" "SETTINGS" ${ARGN})
  set(dev_server_flag "")
  if(arg_DEV_SERVER)
    set(dev_server_flag --dev-server)
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${QB_CODEGEN} context ${app_dir} ${output} ${dev_server_flag} ${arg_SETTINGS}
    DEPENDS qb_codegen ${app_dir}/app.json ${app_dir}/permissions.json ${app_dir}/icons/32x32.rgba
    COMMENT "Generating the application context from app/"
    VERBATIM)
endfunction()

# qb_embedded_file(OUTPUT FILE NAMESPACE FUNCTION): a source holding the bytes
# of FILE, reachable as `std::span<const uint8_t> NAMESPACE::FUNCTION()`.
set(qb_embed_file_script ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)
function(qb_embedded_file output file namespace function)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${output} -DNAMESPACE=${namespace} -DFUNCTION=${function}
      -P ${qb_embed_file_script}
    DEPENDS ${file} ${qb_embed_file_script}
    COMMENT "Embedding ${file}"
    VERBATIM)
endfunction()
