# The core's sources (no Qt), shared by the main build and the fuzz build.
# One file a line, in order, so parallel additions merge cleanly.
set(ORVANEL_CORE_SOURCES
  dhcp/assignment.cpp
  dhcp/lease_file.cpp
  dhcp/message.cpp
  dhcp/scope_checks.cpp
  dns/codec.cpp
  dns/hosts_file.cpp
  dns/ip.cpp
  dns/master_file.cpp
  dns/message_builder.cpp
  dns/query_intake.cpp
  dns/record.cpp
  dns/record_store.cpp
  dns/reply_intake.cpp
  editor/domain_checks.cpp
  editor/perm_editor.cpp
  editor/record_checks.cpp
  lookup/query.cpp
  lookup/sources.cpp
  resolver/answer.cpp
  resolver/cname.cpp
  resolver/external.cpp
  resolver/request.cpp
  shell/atomic_file.cpp
  shell/data_folder.cpp
  shell/links.cpp
  shell/log.cpp
  shell/options_form.cpp
  shell/port_holder.cpp
  shell/server.cpp
  shell/services.cpp
  shell/settings.cpp
  shell/support.cpp
  shell/text.cpp
)
list(TRANSFORM ORVANEL_CORE_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
