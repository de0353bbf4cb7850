# Man pages, section 1: man/NAME.1.scd is written in scdoc and built into
# man/man1/NAME.1 of the build tree as part of the default build, then
# installed to share/man/man1 with the package of its program, compressed
# with gzip -9n as Debian's man pages are. A new page is its name in one of
# the two lists below.
set(SLOTIO_MAN_PAGES_TOOLS slot_tally fetch_id mram series_check tick_irq_test slotbus_test slotctl
                           slotio-trace)
set(SLOTIO_MAN_PAGES_SIM pacsim)

set(SLOTIO_MAN_PAGES ${SLOTIO_MAN_PAGES_TOOLS} ${SLOTIO_MAN_PAGES_SIM})
set(SLOTIO_MAN_DIR ${PROJECT_BINARY_DIR}/man/man1)

find_program(SLOTIO_SCDOC scdoc)
if(NOT SLOTIO_SCDOC)
  message(NOTICE "scdoc not found: the man pages are not built "
                 "(apt-get install scdoc, or run scripts/install-deps.sh as root)")
  return()
endif()

set(slotio_man_files "")
foreach(page IN LISTS SLOTIO_MAN_PAGES)
  set(src ${PROJECT_SOURCE_DIR}/man/${page}.1.scd)
  set(out ${SLOTIO_MAN_DIR}/${page}.1)
  # Written beside and renamed, so that a failed run leaves no page behind
  # that the next build would take as up to date.
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SLOTIO_MAN_DIR}
    COMMAND sh -c "\"$0\" < \"$1\" > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"" ${SLOTIO_SCDOC} ${src}
            ${out}
    DEPENDS ${src}
    COMMENT "Building man page ${page}.1"
    VERBATIM)
  add_custom_command(
    OUTPUT ${out}.gz
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$0.gz.tmp\" && mv \"$0.gz.tmp\" \"$0.gz\"" ${out}
    DEPENDS ${out}
    VERBATIM)
  list(APPEND slotio_man_files ${out} ${out}.gz)
endforeach()
add_custom_target(man ALL DEPENDS ${slotio_man_files})

list(TRANSFORM SLOTIO_MAN_PAGES_TOOLS PREPEND ${SLOTIO_MAN_DIR}/ OUTPUT_VARIABLE tools_pages)
list(TRANSFORM tools_pages APPEND .1.gz)
list(TRANSFORM SLOTIO_MAN_PAGES_SIM PREPEND ${SLOTIO_MAN_DIR}/ OUTPUT_VARIABLE sim_pages)
list(TRANSFORM sim_pages APPEND .1.gz)
install(FILES ${tools_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
install(FILES ${sim_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT sim)
