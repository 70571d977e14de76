# Read by cpack once per generator (CPACK_PROJECT_CONFIG_FILE): the ZIP run
# writes the Windows packages, the tar.gz run the Linux one.
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_COMPONENTS_ALL ${CPACK_VZ_ZIP_COMPONENTS})
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_COMPONENTS_ALL ${CPACK_VZ_TGZ_COMPONENTS})
endif()
