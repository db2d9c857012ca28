# corvane_warnings(<target>): the project's warning set on a target.
function(corvane_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wshadow -Wformat=2 -Wconversion -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Wnull-dereference)
  if(CORVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
