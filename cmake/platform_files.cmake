# tolvane_platform_files(LIST_VAR): drops from the list the files of the other system, so
# that posix_*.cpp files build everywhere but Windows and windows_*.cpp files only there.
function(tolvane_platform_files list_var)
  set(files ${${list_var}})
  if(WIN32)
    list(FILTER files EXCLUDE REGEX "/posix_[^/]*\\.cpp$")
  else()
    list(FILTER files EXCLUDE REGEX "/windows_[^/]*\\.cpp$")
  endif()
  set(${list_var} ${files} PARENT_SCOPE)
endfunction()
