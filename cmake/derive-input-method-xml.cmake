# Derives our input-method protocol from the published one: the published
# zwp_input_method_context_v1 has 14 requests; our compositor and keyboard add
# "deactivate" as the 15th (opcode 14), so the keyboard can tell the compositor
# it was hidden from its own side. Run with -DIN=<published xml> -DOUT=<result>.
if(NOT IN OR NOT OUT)
  message(FATAL_ERROR "usage: cmake -DIN=... -DOUT=... -P derive-input-method-xml.cmake")
endif()

file(READ "${IN}" xml)

set(anchor "    <event name=\"surrounding_text\">")
string(FIND "${xml}" "${anchor}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${IN}: no surrounding_text event to anchor the added request")
endif()

set(added
"    <request name=\"deactivate\" since=\"1\">
      <description summary=\"the input method hid itself\">
        Sent by the input method when its panel was hidden from its own side
        (not because the compositor deactivated it). The compositor must accept
        it on a context it has already deactivated.
      </description>
    </request>

")
string(SUBSTRING "${xml}" 0 ${at} head)
string(SUBSTRING "${xml}" ${at} -1 tail)
set(xml "${head}${added}${tail}")

# The opcode of the added request is its position: it must come out as 14.
string(FIND "${xml}" "<interface name=\"zwp_input_method_context_v1\"" start)
string(SUBSTRING "${xml}" ${start} -1 context)
string(FIND "${context}" "</interface>" end)
string(SUBSTRING "${context}" 0 ${end} context)
string(REGEX MATCHALL "<request name=\"[a-z_]+\"" requests "${context}")
list(LENGTH requests count)
list(GET requests 14 fifteenth)
if(NOT count EQUAL 15 OR NOT fifteenth STREQUAL "<request name=\"deactivate\"")
  message(FATAL_ERROR "derived zwp_input_method_context_v1 has ${count} requests, "
                      "expected 15 with deactivate last")
endif()

file(WRITE "${OUT}" "${xml}")
