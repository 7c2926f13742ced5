# Sourced by the signed-release road test and its benchmark: a throw-away CA, a server
# certificate for 127.0.0.1 signed by it, and Debian's nginx run as a plain process (its own
# prefix, configuration, pid file, logs and temp paths under one directory; TLS and HTTP/2 on
# 127.0.0.1 and a free port) serving a release tree.
#
#   make_test_ca DIR                    writes DIR/ca.pem, DIR/server.pem, DIR/server.key
#   start_release_site DIR TREE CERTS   starts nginx; sets site_port, site_base, site_access_log, site_pid
#   stop_release_site                   stops the nginx this shell started

make_test_ca() {
  local dir=$1
  mkdir -p "$dir"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=druvanta road test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
  printf '%s\n' "subjectAltName=IP:127.0.0.1" "basicConstraints=critical,CA:FALSE" \
    "keyUsage=critical,digitalSignature" "extendedKeyUsage=serverAuth" \
    "subjectKeyIdentifier=hash" "authorityKeyIdentifier=keyid" >"$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
    -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null
}

# A port no one listens on now; nginx may still lose it to another process, so the caller tries again.
free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

site_pid=""
start_release_site() {
  local dir=$1 tree=$2 certs=$3 attempt
  command -v nginx >/dev/null || PATH=$PATH:/usr/sbin
  command -v nginx >/dev/null || { echo "FAIL: no nginx (scripts/install-deps installs it)" >&2; return 1; }
  mkdir -p "$dir/logs" "$dir/temp"
  site_access_log=$dir/logs/access.log
  for attempt in 1 2 3 4 5; do
    site_port=$(free_port)
    {
      # As root the workers would drop to nobody, who cannot read a temporary directory.
      [ "$(id -u)" = 0 ] && echo "user root root;"
      cat <<CONF
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/logs/error.log;
events { worker_connections 64; }
http {
  access_log $site_access_log;
  client_body_temp_path $dir/temp/body;
  proxy_temp_path $dir/temp/proxy;
  fastcgi_temp_path $dir/temp/fastcgi;
  uwsgi_temp_path $dir/temp/uwsgi;
  scgi_temp_path $dir/temp/scgi;
  types { application/json json; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$site_port ssl http2;
    ssl_certificate $certs/server.pem;
    ssl_certificate_key $certs/server.key;
    root $tree;
  }
}
CONF
    } >"$dir/nginx.conf"
    nginx -p "$dir" -c "$dir/nginx.conf" -e "$dir/logs/error.log" -g 'daemon off;' 2>>"$dir/logs/start.log" &
    site_pid=$!
    site_base=https://127.0.0.1:$site_port
    local _
    for _ in $(seq 100); do
      curl -s -o /dev/null --cacert "$certs/ca.pem" "$site_base/" && return 0
      kill -0 "$site_pid" 2>/dev/null || break
      sleep 0.05
    done
    stop_release_site
  done
  cat "$dir/logs/error.log" "$dir/logs/start.log" >&2 2>/dev/null
  echo "FAIL: nginx did not start" >&2
  return 1
}

stop_release_site() {
  if [ -n "$site_pid" ]; then
    kill "$site_pid" 2>/dev/null || true
    wait "$site_pid" 2>/dev/null || true
    site_pid=""
  fi
}
