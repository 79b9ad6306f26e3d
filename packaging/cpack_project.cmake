# Read by cpack before each package: the time that the packages give their files and members,
# from the configuration (see packaging.cmake), unless the caller set one.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_MESHCONV_SOURCE_DATE_EPOCH}")
endif()
