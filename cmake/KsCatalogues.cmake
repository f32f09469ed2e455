# The client's translation catalogues: every po/<lang>.po of the source tree
# becomes "locales/<lang>/kestrelon.mo" beside the programs (where a program
# run from the build tree finds it) and is installed as
# "<prefix>/share/locale/<lang>/LC_MESSAGES/kestrelon.mo". With no .po file
# there is nothing to build and gettext is not needed.
file(GLOB KS_PO_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/po/*.po)
set(KS_CATALOGUES)
if(KS_PO_FILES)
  find_program(MSGFMT_EXECUTABLE msgfmt REQUIRED)
endif()
foreach(po ${KS_PO_FILES})
  get_filename_component(lang ${po} NAME_WE)
  set(mo ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/locales/${lang}/kestrelon.mo)
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/locales/${lang}
    COMMAND ${MSGFMT_EXECUTABLE} --check -o ${mo} ${po}
    DEPENDS ${po}
    COMMENT "Compiling the ${lang} catalogue")
  list(APPEND KS_CATALOGUES ${mo})
  install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${lang}/LC_MESSAGES)
endforeach()
add_custom_target(ks_catalogues ALL DEPENDS ${KS_CATALOGUES})
