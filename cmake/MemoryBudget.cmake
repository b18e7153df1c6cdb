# Reads the memory budget's numbers from the one place they are set, memory_budget.h, for
# the documents generated from them: each `constexpr std::uint64_t NAME = N * MiB;` sets
# NAME to N in the caller's scope.
#   luapad_read_memory_budget(HEADER)
function(luapad_read_memory_budget header)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
    file(STRINGS ${header} lines
         REGEX "^constexpr std::uint64_t [A-Za-z][A-Za-z0-9]* = [0-9]+ \\* MiB;")
    if(NOT lines)
        message(FATAL_ERROR "${header} sets no number of the memory budget")
    endif()
    foreach(line IN LISTS lines)
        string(REGEX MATCH "([A-Za-z][A-Za-z0-9]*) = ([0-9]+)" _ "${line}")
        set(${CMAKE_MATCH_1} ${CMAKE_MATCH_2} PARENT_SCOPE)
    endforeach()
endfunction()

# Reads the sizes the heap's header sets, each `constexpr std::size_t NAME = std::size_t{N} << S;`
# with S 10 or 20, and sets NAME to "N KiB" or "N MiB" in the caller's scope.
#   luapad_read_heap_sizes(HEADER)
function(luapad_read_heap_sizes header)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
    file(STRINGS ${header} lines
         REGEX "^constexpr std::size_t [A-Za-z][A-Za-z0-9]* = std::size_t{[0-9]+} << (10|20);")
    if(NOT lines)
        message(FATAL_ERROR "${header} sets no size of the heap")
    endif()
    foreach(line IN LISTS lines)
        string(REGEX MATCH "([A-Za-z][A-Za-z0-9]*) = std::size_t{([0-9]+)} << (10|20)" _ "${line}")
        if(CMAKE_MATCH_3 STREQUAL "20")
            set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2} MiB" PARENT_SCOPE)
        else()
            set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2} KiB" PARENT_SCOPE)
        endif()
    endforeach()
endfunction()
