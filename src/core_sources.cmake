# The sources of the layers without Qt, shared by the main build and the fuzz
# build. One file a line, in order, so parallel additions merge cleanly.

# base: text, files, the platform interfaces, addresses.
set(ORVANEL_BASE_SOURCES
  base/atomic_file.cpp
  base/data_folder.cpp
  base/ip.cpp
  base/port_holder.cpp
  base/text.cpp
)
list(TRANSFORM ORVANEL_BASE_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

# dns: wire and store.
set(ORVANEL_DNS_SOURCES
  dns/address_table.cpp
  dns/codec.cpp
  dns/dnssec.cpp
  dns/edns.cpp
  dns/hosts_file.cpp
  dns/master_file.cpp
  dns/message_builder.cpp
  dns/name_table.cpp
  dns/record.cpp
  dns/record_store.cpp
  dns/record_type.cpp
  dns/tcp_stream.cpp
  dns/transfer_in.cpp
  dns/zone_transfer.cpp
)
list(TRANSFORM ORVANEL_DNS_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

# stats: the counters, their sketch and ring; base only below them.
set(ORVANEL_STATS_SOURCES
  stats/counters.cpp
  stats/top_sketch.cpp
)
list(TRANSFORM ORVANEL_STATS_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

# core: resolver, DHCP, editor, look-up, and the server spine.
set(ORVANEL_CORE_SOURCES
  dhcp/assignment.cpp
  dhcp/lease_file.cpp
  dhcp/message.cpp
  editor/domain_checks.cpp
  editor/perm_editor.cpp
  editor/record_checks.cpp
  editor/scope_checks.cpp
  editor/zone_serials.cpp
  lookup/query.cpp
  lookup/sources.cpp
  resolver/answer.cpp
  resolver/cname.cpp
  resolver/counting.cpp
  resolver/external.cpp
  resolver/local_zones.cpp
  resolver/query_intake.cpp
  resolver/reply_intake.cpp
  resolver/request.cpp
  resolver/server_table.cpp
  resolver/transfer_out.cpp
  server/links.cpp
  server/log.cpp
  server/metrics.cpp
  server/metrics_http.cpp
  server/notify_out.cpp
  server/options_form.cpp
  server/record_files.cpp
  server/secondary.cpp
  server/server.cpp
  server/services.cpp
  server/settings.cpp
  server/support.cpp
)
list(TRANSFORM ORVANEL_CORE_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
