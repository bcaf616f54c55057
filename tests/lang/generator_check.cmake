# The table compiler must stop the build on every kind of broken data file, naming the file and
# the fault, and must keep every byte of a good one.
#
#   cmake -DGENERATOR=<generate_catalogue.cmake> -DWORK=<scratch folder> -P generator_check.cmake

string(ASCII 13 CR)
set(failures 0)

# A minimal catalogue: source "nl" with three keys, "en" with a table, "el" without one.
set(languages "# test\nnl\tNederlands\t0\t-\tnl_nl\nen\tEnglish\t0\t3\ten_gb en_us\nel\tGreek\t1\t-\tel_gr\n")
set(good_nl "# keys\n0\tSpelers\n1\t%zu van %zu\n2\tMap Documenten\\\\Vorlan\\\\tablet; [test]\\n\"ok\"\n")
set(good_en "0\tPlayers\n\n# 1 %zu van %zu\n1\t%zu of %zu\n2\tFolder Documents\\\\Vorlan\\\\tablet; [test]\\n\"ok\"\n")

# Runs the generator on one catalogue (en_text "-": no en.txt); expect_regex empty means it must
# succeed.
function(Case name languages_text nl_text en_text extra_file extra_text expect_regex)
  set(dir "${WORK}/${name}")
  file(REMOVE_RECURSE "${dir}")
  file(WRITE "${dir}/languages.txt" "${languages_text}")
  file(WRITE "${dir}/nl.txt" "${nl_text}")
  if(NOT en_text STREQUAL "-")
    file(WRITE "${dir}/en.txt" "${en_text}")
  endif()
  if(extra_file)
    file(WRITE "${dir}/${extra_file}" "${extra_text}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DDATA_DIR=${dir} -DOUTPUT=${dir}/out.inc -P ${GENERATOR}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps long messages at spaces.
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(expect_regex STREQUAL "")
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "${name}: expected success, got:\n${err}")
    endif()
  elseif(rc EQUAL 0)
    message(SEND_ERROR "${name}: a broken catalogue was accepted")
  elseif(NOT err MATCHES "${expect_regex}")
    message(SEND_ERROR "${name}: the message does not say '${expect_regex}':\n${err}")
  endif()
endfunction()

Case(good "${languages}" "${good_nl}" "${good_en}" "" "" "")
# The good catalogue keeps the bytes: backslashes, ';', '[', line break, quotes.
file(READ "${WORK}/good/out.inc" inc)
string(HEX "Folder Documents\\Vorlan\\tablet; [test]\n\"ok\"" hex)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" expected "${hex}")
string(FIND "${inc}" "\"${expected}\"" at)
if(at EQUAL -1)
  message(SEND_ERROR "good: the English entry 2 is not in the output byte for byte")
endif()
if(NOT inc MATCHES "\\{\"en\", [^,]+, 0, kTexts_en, 3, \"en_gb en_us\"\\}" OR NOT inc MATCHES "\\{\"el\", [^,]+, 1, nullptr, 0,")
  message(SEND_ERROR "good: the language rows are wrong:\n${inc}")
endif()

string(REPLACE "\n" "${CR}\n" crlf_en "${good_en}")
Case(crlf "${languages}" "${good_nl}" "${crlf_en}" "" "" "")

Case(order "${languages}" "${good_nl}" "0\tPlayers\n2\tx\n1\t%zu of %zu\n" "" "" "en.txt:2: entry 2 where entry 1 was expected")
Case(leading_zero "${languages}" "${good_nl}" "00\tPlayers\n" "" "" "en.txt:1: entry 00 where entry 0")
Case(escape "${languages}" "${good_nl}" "0\tPlay\\qers\n1\t%zu of %zu\n2\tx\n" "" "" "en.txt:1: unknown escape")
Case(trailing_backslash "${languages}" "${good_nl}" "0\tPlayers\\\n1\t%zu of %zu\n2\tx\n" "" "" "en.txt:1: unknown escape")
Case(count "${languages}" "${good_nl}" "0\tPlayers\n1\t%zu of %zu\n" "" "" "en.txt: holds 2 entries, languages.txt declares 3")
Case(too_many "${languages}" "${good_nl}" "0\tP\n1\t%zu of %zu\n2\tx\n3\ty\n" "" "" "entry 3 has no source text")
Case(format "${languages}" "${good_nl}" "0\tPlayers\n1\t%d of %zu\n2\tx\n" "" "" "en.txt:2: entry 1 must keep the printf conversions")
Case(format_order "${languages}" "${good_nl}" "0\tPlayers\n1\t%zu\n2\t%zu\n" "" "" "en.txt:2: entry 1 must keep")
Case(stray_percent "${languages}" "${good_nl}" "0\t100% Players\n1\t%zu of %zu\n2\tx\n" "" "" "en.txt:1: entry 0 must keep")
Case(empty "${languages}" "${good_nl}" "0\t\n1\t%zu of %zu\n2\tx\n" "" "" "en.txt:1: entry 0 is empty")
Case(no_tab "${languages}" "${good_nl}" "0 Players\n" "" "" "en.txt:1: expected: index TAB text")
Case(second_tab "${languages}" "${good_nl}" "0\tPla\tyers\n" "" "" "en.txt:1: a second TAB")
Case(control "${languages}" "${good_nl}" "0\tPlayers\n1\t%zu of %zu${CR}x\n2\tx\n" "" "" "en.txt:2: raw control character")
string(ASCII 239 187 191 BOM)
Case(bom "${languages}" "${good_nl}" "${BOM}0\tPlayers\n" "" "" "byte-order mark")
Case(missing_table "${languages}" "${good_nl}" "-" "" "" "en.txt: missing: languages.txt declares 3 entries")
Case(table_without_row "${languages}" "${good_nl}" "${good_en}" "el.txt" "0\tx\n" "el.txt: the language has no table")
Case(table_without_language "${languages}" "${good_nl}" "${good_en}" "xx.txt" "0\tx\n" "xx.txt: no row in languages.txt has the code 'xx'")
Case(bad_row "nl\tNederlands\t0\t-\tnl_nl\nen\tEnglish\tx\t3\ten_gb\n" "${good_nl}" "${good_en}" "" "" "languages.txt:2: expected")
Case(no_english "nl\tNederlands\t0\t-\tnl_nl\n" "${good_nl}" "${good_en}" "" "" "fallback language \"en\" is missing")
