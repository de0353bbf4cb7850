# Reference documentation of slotio.h and slotio_version.h with doxygen:
#   cmake --build build --target docs   (make docs)
# writes build/docs/html/ and build/docs/man/man3/ (slotio.h.3, one page per
# call family, and a link page per call so that `man Open_Slot` finds it).
# Not part of the default build; the docs are installed with the dev component
# when they have been built.
set(SLOTIO_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
set(SLOTIO_DOXYFILE ${PROJECT_BINARY_DIR}/Doxyfile)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Doxyfile.in ${SLOTIO_DOXYFILE} @ONLY)
# The HTML's registration with doc-base, installed with the HTML.
set(SLOTIO_DOC_BASE ${PROJECT_BINARY_DIR}/packaging/libslotio-dev.doc-base)
configure_file(${PROJECT_SOURCE_DIR}/packaging/libslotio-dev.doc-base.in ${SLOTIO_DOC_BASE} @ONLY)

find_program(DOXYGEN_EXECUTABLE doxygen)
if(DOXYGEN_EXECUTABLE)
  file(GLOB slotio_doc_examples CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.c)
  # Stale pages of a renamed call or family must not survive into the package:
  # the output is made afresh each time.
  add_custom_command(
    OUTPUT ${SLOTIO_DOCS_DIR}/stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${SLOTIO_DOCS_DIR}/html ${SLOTIO_DOCS_DIR}/man
                             ${SLOTIO_DOCS_DIR}/man-installed ${SLOTIO_DOCS_DIR}/doc-base
                             ${SLOTIO_DOCS_DIR}/stamp
    COMMAND ${DOXYGEN_EXECUTABLE} ${SLOTIO_DOXYFILE}
    # The installed copies are compressed, as Debian ships man pages; man-db
    # follows the link pages' ".so" lines to the compressed family pages.
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${SLOTIO_DOCS_DIR}/man-installed
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SLOTIO_DOCS_DIR}/man-installed/man3
    COMMAND sh -c "cd \"$0/man/man3\" && for f in *.3; do gzip -9n -c \"$f\" > \"../../man-installed/man3/$f.gz\" || exit 1; done"
            ${SLOTIO_DOCS_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${SLOTIO_DOC_BASE} ${SLOTIO_DOCS_DIR}/doc-base/libslotio-dev
    COMMAND ${CMAKE_COMMAND} -E touch ${SLOTIO_DOCS_DIR}/stamp
    DEPENDS ${PROJECT_SOURCE_DIR}/include/slotio.h ${SLOTIO_GENERATED_INCLUDE_DIR}/slotio_version.h
            ${SLOTIO_DOXYFILE} ${SLOTIO_DOC_BASE} ${slotio_doc_examples}
    COMMENT "Reference documentation in ${SLOTIO_DOCS_DIR}"
    VERBATIM)
  add_custom_target(docs DEPENDS ${SLOTIO_DOCS_DIR}/stamp)
else()
  add_custom_target(
    docs
    COMMAND ${CMAKE_COMMAND} -E echo
            "docs: doxygen is not installed (install it with scripts/install-deps.sh as root)"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()

# Debian keeps a package's documents in /usr/share/doc/<package>: the HTML goes
# with the development package that carries the headers it documents.
install(DIRECTORY ${SLOTIO_DOCS_DIR}/man-installed/man3 DESTINATION ${CMAKE_INSTALL_MANDIR} COMPONENT dev
        OPTIONAL)
install(DIRECTORY ${SLOTIO_DOCS_DIR}/html DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libslotio-dev
        COMPONENT dev OPTIONAL)
install(DIRECTORY ${SLOTIO_DOCS_DIR}/doc-base DESTINATION ${CMAKE_INSTALL_DATADIR} COMPONENT dev
        OPTIONAL)
