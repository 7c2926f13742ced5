# The publisher's apt source as the Debian package ships it, made in APT_OUTPUT_DIR from
# packaging/linux/apt: druvanta.sources (URIs {APT_BASE_URL}/apt, suite stable, component main),
# druvanta-archive-keyring.pgp (the binary keyring apt's Signed-By reads, exported from
# APT_KEY_FILE, an OpenPGP public key, armored or not) and the postinst and postrm that put
# both in place and purge them. Included by packaging.cmake; `cmake -D... -P` runs it alone.
# Inputs: APT_KEY_FILE, APT_BASE_URL, APT_ARCHITECTURE, APT_OUTPUT_DIR.
cmake_path(SET apt_templates NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../packaging/linux/apt")
foreach(input APT_KEY_FILE APT_BASE_URL APT_ARCHITECTURE APT_OUTPUT_DIR)
  if(NOT ${input})
    message(FATAL_ERROR "apt_source.cmake needs ${input}")
  endif()
endforeach()
if(NOT EXISTS "${APT_KEY_FILE}")
  message(FATAL_ERROR "DRUVANTA_APT_KEY_FILE: ${APT_KEY_FILE} does not exist")
endif()
find_program(APT_GPG gpg REQUIRED)

# A GnuPG home of the build's own: the builder's keys are never read or changed.
set(apt_gnupg ${APT_OUTPUT_DIR}/gnupg)
file(REMOVE_RECURSE ${apt_gnupg})
file(MAKE_DIRECTORY ${apt_gnupg})
file(CHMOD ${apt_gnupg} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(apt_gpg ${APT_GPG} --homedir ${apt_gnupg} --batch --no-autostart --quiet)

# Every user gets this file: a secret key in it would hand out the power to sign releases.
execute_process(COMMAND ${apt_gpg} --list-packets ${APT_KEY_FILE}
                OUTPUT_VARIABLE apt_key_packets ERROR_VARIABLE apt_key_error RESULT_VARIABLE apt_key_status)
if(apt_key_packets MATCHES "(^|\n):secret (sub )?key packet:")
  message(FATAL_ERROR "DRUVANTA_APT_KEY_FILE: ${APT_KEY_FILE} holds a secret key; give the public key alone (gpg --export KEYID)")
endif()
if(NOT apt_key_status EQUAL 0 OR NOT apt_key_packets MATCHES "(^|\n):public key packet:")
  message(FATAL_ERROR "DRUVANTA_APT_KEY_FILE: ${APT_KEY_FILE} is not an OpenPGP public key: ${apt_key_error}")
endif()
execute_process(COMMAND ${apt_gpg} --import ${APT_KEY_FILE} ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${apt_gpg} --export --output ${APT_OUTPUT_DIR}/druvanta-archive-keyring.pgp.new
                COMMAND_ERROR_IS_FATAL ANY)
file(RENAME ${APT_OUTPUT_DIR}/druvanta-archive-keyring.pgp.new ${APT_OUTPUT_DIR}/druvanta-archive-keyring.pgp)
file(REMOVE_RECURSE ${apt_gnupg})

string(REGEX REPLACE "/+$" "" apt_url "${APT_BASE_URL}")
set(apt_url "${apt_url}/apt")
set(apt_architecture "${APT_ARCHITECTURE}")
configure_file(${apt_templates}/druvanta.sources.in ${APT_OUTPUT_DIR}/druvanta.sources @ONLY)
foreach(script postinst postrm)
  configure_file(${apt_templates}/${script} ${APT_OUTPUT_DIR}/${script} COPYONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
