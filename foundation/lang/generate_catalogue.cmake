# Turns the translation data files into C++ constant tables at build time.
#
#   cmake -DDATA_DIR=<foundation/lang/data> -DOUTPUT=<file.inc> -P generate_catalogue.cmake
#
# Input: DATA_DIR/languages.txt (one row per language) and DATA_DIR/<code>.txt (the texts). The
# first row of languages.txt is the source language; its file holds the keys. Everything is
# checked here so that a broken file stops the build instead of a player's game:
#   - lines are "#comment", empty, or "<index>TAB<text>" with indexes 0, 1, 2, ... in order
#   - escapes are \n, \\ and \t only; no raw control characters, no byte-order mark
#   - a table holds exactly the number of entries its row declares, never more than the keys;
#     a row that declares entries has its file
#   - every entry keeps the printf conversions of its key, in the same order
#   - every <code>.txt belongs to a row of languages.txt
#   - no empty entries
# Output: an include file with the escapes already resolved, every byte written as a \x escape so
# that no compiler's idea of the source character set can change a byte.
#
# Index
#   Helpers    Fail, ReadLines, DecodeText, Specs, CppLiteral
#   Languages  languages.txt
#   Tables     <code>.txt
#   Output     the include file

cmake_minimum_required(VERSION 3.20)

if(NOT DATA_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "generate_catalogue.cmake: DATA_DIR and OUTPUT are required")
endif()

# ---- Helpers ------------------------------------------------------------------------------------
# Bytes that can never be in a valid data file stand in for the characters that CMake lists treat
# specially (';', '[', ']', '\') and for an escaped backslash while escapes are decoded.
string(ASCII 28 PH_SEMI)
string(ASCII 29 PH_LBRACKET)
string(ASCII 30 PH_RBRACKET)
string(ASCII 31 PH_BACKSLASH)
string(ASCII 27 PH_RAW_BACKSLASH)
string(ASCII 13 CR)
# Raw control characters other than TAB (and the line feed that ends a line).
set(control_chars "")
foreach(code RANGE 1 31)
  if(NOT code EQUAL 9 AND NOT code EQUAL 10)
    string(ASCII ${code} ch)
    string(APPEND control_chars "${ch}")
  endif()
endforeach()
string(ASCII 127 ch)
string(APPEND control_chars "${ch}")

function(Fail file line message)
  if(line)
    message(FATAL_ERROR "${file}:${line}: ${message}")
  else()
    message(FATAL_ERROR "${file}: ${message}")
  endif()
endfunction()

# Reads a data file into a list of lines (placeholders in place of ; [ ]), checks the bytes that
# may never appear in one.
function(ReadLines file out_var)
  file(READ "${file}" content HEX LIMIT 3)
  if(content STREQUAL "efbbbf")
    Fail("${file}" "" "starts with a byte-order mark; save it as UTF-8 without BOM")
  endif()
  file(READ "${file}" content)
  # Windows line ends are accepted: a CR can never be part of a text.
  string(REPLACE "${CR}\n" "\n" content "${content}")
  string(REGEX MATCH "[${control_chars}]" bad "${content}")
  if(NOT bad STREQUAL "")
    # Find the line for the message.
    string(FIND "${content}" "${bad}" at)
    string(SUBSTRING "${content}" 0 ${at} before)
    string(REGEX MATCHALL "\n" breaks "${before}")
    list(LENGTH breaks n)
    math(EXPR n "${n} + 1")
    Fail("${file}" ${n} "raw control character in the file; write \\n for a line break, \\t for a tab")
  endif()
  string(REPLACE "\\" "${PH_RAW_BACKSLASH}" content "${content}")
  string(REPLACE ";" "${PH_SEMI}" content "${content}")
  string(REPLACE "[" "${PH_LBRACKET}" content "${content}")
  string(REPLACE "]" "${PH_RBRACKET}" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()

# Restores ; [ ] \ in a line taken from ReadLines.
function(Restore text out_var)
  string(REPLACE "${PH_RAW_BACKSLASH}" "\\" text "${text}")
  string(REPLACE "${PH_SEMI}" ";" text "${text}")
  string(REPLACE "${PH_LBRACKET}" "[" text "${text}")
  string(REPLACE "${PH_RBRACKET}" "]" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# The escaped text of a data line -> the text itself. Fails on a lone backslash.
function(DecodeText file line text out_var)
  # Pairs of backslashes first, left to right, exactly as a reader of the escapes sees them.
  string(REPLACE "\\\\" "${PH_BACKSLASH}" text "${text}")
  string(REGEX MATCH "\\\\([^nt]|$)" bad "${text}")
  if(NOT bad STREQUAL "")
    Fail("${file}" ${line} "unknown escape '${bad}': only \\n, \\t and \\\\ exist (write \\\\ for one backslash)")
  endif()
  string(REPLACE "\\n" "\n" text "${text}")
  string(REPLACE "\\t" "\t" text "${text}")
  string(REPLACE "${PH_BACKSLASH}" "\\" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# The printf conversions of a text, in order, as one string ("%s|%d|%%").
# Anything after a '%' that does not form a conversion shows as "%?" so it never matches.
function(Specs text out_var)
  string(ASCII 1 bar_stand_in)
  string(REPLACE "|" "${bar_stand_in}" text "${text}")
  string(REGEX REPLACE "%%|%[-+ #0]*([0-9]+|\\*)?(\\.([0-9]+|\\*)?)?(hh|h|ll|l|j|z|t|L)?[diouxXfFeEgGaAcCsSpn]"
         "|\\0|" marked "${text}")
  # What is left between the markers holds the stray '%' signs.
  string(REGEX REPLACE "\\|[^|]*\\|" "" leftover "${marked}")
  string(REGEX MATCHALL "\\|[^|]*\\|" found "${marked}")
  set(result "")
  foreach(spec IN LISTS found)
    string(APPEND result "${spec}")
  endforeach()
  string(FIND "${leftover}" "%" stray)
  if(NOT stray EQUAL -1)
    string(APPEND result "|%?|")
  endif()
  set(${out_var} "${result}" PARENT_SCOPE)
endfunction()

# A text -> a C++ string literal, every byte a \x escape (each escape ends at the next backslash or
# the closing quote, so none can swallow a following character).
function(CppLiteral text out_var)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  set(${out_var} "\"${escaped}\"" PARENT_SCOPE)
endfunction()

# ---- Languages ----------------------------------------------------------------------------------
set(languages_file "${DATA_DIR}/languages.txt")
ReadLines("${languages_file}" rows)
set(codes "")
set(line_no 0)
foreach(row IN LISTS rows)
  math(EXPR line_no "${line_no} + 1")
  if(row STREQUAL "" OR row MATCHES "^#")
    continue()
  endif()
  Restore("${row}" row)
  if(NOT row MATCHES "^([a-z_]+)\t([^\t]+)\t([0-9])\t([0-9]+|-)\t([a-z_ ]+)$")
    Fail("${languages_file}" ${line_no}
         "expected: code TAB own name TAB script (0-8) TAB entries (number or -) TAB game codes")
  endif()
  set(code "${CMAKE_MATCH_1}")
  if(code IN_LIST codes)
    Fail("${languages_file}" ${line_no} "language code '${code}' appears twice")
  endif()
  list(APPEND codes "${code}")
  set(name_${code} "${CMAKE_MATCH_2}")
  set(script_${code} "${CMAKE_MATCH_3}")
  set(declared_${code} "${CMAKE_MATCH_4}")
  set(games_${code} "${CMAKE_MATCH_5}")
  if(CMAKE_MATCH_3 GREATER 8)
    Fail("${languages_file}" ${line_no} "script numbers run from 0 to 8")
  endif()
endforeach()
list(LENGTH codes language_count)
if(language_count EQUAL 0)
  Fail("${languages_file}" "" "no languages")
endif()
list(GET codes 0 source_code)
if(NOT declared_${source_code} STREQUAL "-")
  Fail("${languages_file}" "" "the first row is the source language; its entries column must be -")
endif()
list(FIND codes "en" fallback_index)
if(fallback_index EQUAL -1)
  Fail("${languages_file}" "" "the fallback language \"en\" is missing")
endif()

# A table nobody lists would silently never be shown.
file(GLOB data_files RELATIVE "${DATA_DIR}" "${DATA_DIR}/*.txt")
foreach(name IN LISTS data_files)
  string(REGEX REPLACE "\\.txt$" "" file_code "${name}")
  if(NOT file_code STREQUAL "languages" AND NOT file_code IN_LIST codes)
    Fail("${DATA_DIR}/${name}" "" "no row in languages.txt has the code '${file_code}'")
  endif()
endforeach()

# ---- Tables -------------------------------------------------------------------------------------
# Reads DATA_DIR/<code>.txt into text_<code>_<i> (literals) and count_<code>.
macro(ReadTable code)
  set(table_file "${DATA_DIR}/${code}.txt")
  ReadLines("${table_file}" table_lines)
  set(count 0)
  set(line_no 0)
  foreach(entry IN LISTS table_lines)
    math(EXPR line_no "${line_no} + 1")
    if(entry STREQUAL "" OR entry MATCHES "^#")
      continue()
    endif()
    if(NOT entry MATCHES "^([0-9]+)\t(.*)$")
      Fail("${table_file}" ${line_no} "expected: index TAB text (or a # comment)")
    endif()
    set(index "${CMAKE_MATCH_1}")
    set(raw "${CMAKE_MATCH_2}")
    if(NOT index EQUAL count OR index MATCHES "^0[0-9]")
      Fail("${table_file}" ${line_no} "entry ${index} where entry ${count} was expected (entries run 0, 1, 2, ... in order)")
    endif()
    string(FIND "${raw}" "\t" tab)
    if(NOT tab EQUAL -1)
      Fail("${table_file}" ${line_no} "a second TAB in the entry; write \\t for a tab inside a text")
    endif()
    Restore("${raw}" raw)
    DecodeText("${table_file}" ${line_no} "${raw}" text)
    if(text STREQUAL "")
      Fail("${table_file}" ${line_no} "entry ${index} is empty")
    endif()
    Specs("${text}" specs)
    if("${code}" STREQUAL "${source_code}")
      set(source_specs_${count} "${specs}")
    else()
      if(count GREATER_EQUAL source_count)
        Fail("${table_file}" ${line_no} "entry ${index} has no source text (there are ${source_count} keys)")
      endif()
      if(NOT specs STREQUAL source_specs_${count})
        Fail("${table_file}" ${line_no}
             "entry ${index} must keep the printf conversions of its source text in the same order: source '${source_specs_${count}}', here '${specs}'")
      endif()
    endif()
    CppLiteral("${text}" literal)
    set(text_${code}_${count} "${literal}")
    math(EXPR count "${count} + 1")
  endforeach()
  set(count_${code} ${count})
endmacro()

ReadTable(${source_code})
set(source_count ${count_${source_code}})
if(source_count EQUAL 0)
  Fail("${DATA_DIR}/${source_code}.txt" "" "no source texts")
endif()

foreach(code IN LISTS codes)
  if(code STREQUAL source_code)
    continue()
  endif()
  set(declared "${declared_${code}}")
  if(declared STREQUAL "-")
    if(EXISTS "${DATA_DIR}/${code}.txt")
      Fail("${DATA_DIR}/${code}.txt" "" "the language has no table in languages.txt (entries -); set its entry count there")
    endif()
    continue()
  endif()
  if(declared GREATER source_count)
    Fail("${languages_file}" "" "${code}: ${declared} entries declared but there are only ${source_count} keys")
  endif()
  if(NOT EXISTS "${DATA_DIR}/${code}.txt")
    Fail("${DATA_DIR}/${code}.txt" "" "missing: languages.txt declares ${declared} entries (write - there while the table does not exist)")
  endif()
  ReadTable(${code})
  if(NOT count_${code} EQUAL declared)
    Fail("${DATA_DIR}/${code}.txt" "" "holds ${count_${code}} entries, languages.txt declares ${declared}")
  endif()
endforeach()

# ---- Output -------------------------------------------------------------------------------------
set(out "// Generated by foundation/lang/generate_catalogue.cmake from foundation/lang/data. Do not edit.\n")
string(APPEND out "// Included once, by catalogue.cpp.\n\n")
foreach(code IN LISTS codes)
  if(NOT DEFINED count_${code})
    continue()
  endif()
  string(MAKE_C_IDENTIFIER "${code}" id)
  string(APPEND out "constexpr std::string_view kTexts_${id}[] = {\n")
  math(EXPR last "${count_${code}} - 1")
  foreach(i RANGE ${last})
    string(APPEND out "    /* ${i} */ ${text_${code}_${i}},\n")
  endforeach()
  string(APPEND out "};\n\n")
endforeach()

string(MAKE_C_IDENTIFIER "${source_code}" source_id)
string(APPEND out "constexpr const std::string_view* kSourceTable = kTexts_${source_id};\n")
string(APPEND out "constexpr int kSourceCount = ${source_count};\n")
string(APPEND out "constexpr int kFallbackRow = ${fallback_index};\n\n")
string(APPEND out "// code, own name, script, table, entries, game codes\n")
string(APPEND out "constexpr LanguageInfo kLanguageRows[] = {\n")
foreach(code IN LISTS codes)
  string(MAKE_C_IDENTIFIER "${code}" id)
  # Codes are plain ASCII (checked above); names may be any script.
  set(code_lit "\"${code}\"")
  CppLiteral("${name_${code}}" name_lit)
  set(games_lit "\"${games_${code}}\"")
  if(code STREQUAL source_code OR NOT DEFINED count_${code})
    set(table "nullptr")
    set(present 0)
  else()
    set(table "kTexts_${id}")
    set(present ${count_${code}})
  endif()
  string(APPEND out "    {${code_lit}, ${name_lit}, ${script_${code}}, ${table}, ${present}, ${games_lit}}, // ${code}\n")
endforeach()
string(APPEND out "};\n")

file(WRITE "${OUTPUT}" "${out}")
