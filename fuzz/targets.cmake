# The fuzz targets and the libraries each one links.
file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_fuzz.cpp)
set(FUZZ_TARGETS)
foreach(src ${FUZZ_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  list(APPEND FUZZ_TARGETS ${name})
  set(FUZZ_LIBRARIES_${name} tps cantabox_runtime)
endforeach()
# The check target calls tpstool's check in-process; the catalog file target reads through the
# catalog declaration of the application.
list(APPEND FUZZ_LIBRARIES_check_fuzz tpstool_parts cantabox_app)
list(APPEND FUZZ_LIBRARIES_catalog_file_fuzz cantabox_app)
