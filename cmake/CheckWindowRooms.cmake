# cmake -DWINDOW_DIR=<src/window> -DROOMS=<room=used,used|room=...> -P CheckWindowRooms.cmake
#
# Fails when a file of one of the window's rooms includes a header of a room its library does not
# link. Static libraries cannot catch that arrow themselves: a call into a room that the program
# links anyway resolves, whatever the order of the libraries.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" rooms "${ROOMS}")
set(wrong 0)
foreach(entry IN LISTS rooms)
    string(REGEX REPLACE "=.*" "" room "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" uses "${entry}")
    string(REPLACE "," ";" uses "${uses}")
    file(GLOB_RECURSE files "${WINDOW_DIR}/${room}/*.h" "${WINDOW_DIR}/${room}/*.cpp")
    foreach(file IN LISTS files)
        file(STRINGS "${file}" lines REGEX "^#include \"window/")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^#include \"window/([a-z_]+)/.*" "\\1" used "${line}")
            if(NOT used STREQUAL room AND NOT used IN_LIST uses)
                message(SEND_ERROR "${file}: ${line}: the ${room} room does not link ${used}")
                set(wrong 1)
            endif()
        endforeach()
    endforeach()
endforeach()
if(wrong)
    message(FATAL_ERROR "A room of the window includes a room it may not use")
endif()
