#!/bin/sh
# Makes the test-only keys of the fake update channel in folder $1: a CA, a server
# certificate for 127.0.0.1/localhost signed by it (P-256: many tests make a set, and RSA
# keys took most of their start), and the channel's RSA signing key pair (sign.pem
# private, ZOZPublicRSAKey.pem public). Nothing here is ever committed.
set -eu
dir=$1
cd "$dir"
p256="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1"
openssl req -x509 $p256 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=tavix test CA" \
	-addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req $p256 -nodes -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
	-extfile server.ext 2>/dev/null
openssl genrsa -out sign.pem 2048 2>/dev/null
openssl rsa -in sign.pem -pubout -out ZOZPublicRSAKey.pem 2>/dev/null
