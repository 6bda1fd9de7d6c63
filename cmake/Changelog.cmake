# The release history, packaging/changelog.in: a Debian changelog whose newest entry takes its
# version from project() and its date from ORV_RELEASE_DATE. Configured into the build folder as
# ORV_CHANGELOG, which the Debian package ships and whose entries become the AppStream
# description's releases (resources/desktop). Linux only, as both.
if(APPLE)
    return()
endif()

# `out` = the date YYYY-MM-DD as RFC 2822 wants it in a Debian changelog: "Tue, 01 Dec 2026
# 00:00:00 +0000". The weekday by Zeller's congruence.
function(orv_release_date_rfc2822 out date)
    if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
        message(FATAL_ERROR "ORV_RELEASE_DATE must be YYYY-MM-DD, not \"${date}\"")
    endif()
    set(year ${CMAKE_MATCH_1})
    set(day ${CMAKE_MATCH_3})
    math(EXPR month "1${CMAKE_MATCH_2} - 100")
    set(y ${year})
    set(m ${month})
    if(m LESS 3)
        math(EXPR m "${m} + 12")
        math(EXPR y "${y} - 1")
    endif()
    math(EXPR weekday "(1${day} - 100 + (13 * (${m} + 1)) / 5 + ${y} % 100 + (${y} % 100) / 4 \
        + (${y} / 100) / 4 + 5 * (${y} / 100)) % 7")
    set(weekdays Sat Sun Mon Tue Wed Thu Fri)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(GET weekdays ${weekday} weekday_name)
    math(EXPR month_index "${month} - 1")
    list(GET months ${month_index} month_name)
    set(${out} "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# Who signs the entries, and the package's maintainer.
set(ORV_MAINTAINER "Orvanta maintainers <maintainers@orvanta.io>")
orv_release_date_rfc2822(ORV_RELEASE_DATE_RFC2822 ${ORV_RELEASE_DATE})
set(ORV_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${ORV_CHANGELOG} @ONLY)
