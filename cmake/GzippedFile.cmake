find_program(HEIC_GZIP gzip REQUIRED)

# heic_gzip_file(TARGET INPUT OUTPUT): a target of the build that writes OUTPUT, INPUT compressed as Debian wants
# manual pages and changelogs: at the highest level and without the input's name and time, so that the same
# text always gives the same bytes.
function(heic_gzip_file target input output)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${HEIC_GZIP} -9nc ${input} > ${output}
        DEPENDS ${input}
        COMMENT "Compressing ${input}")
    add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
