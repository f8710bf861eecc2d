#!/usr/bin/env bash
# Signs a built exe and writes a release folder: the exe (Authenticode-signed when signing settings
# are given), SHA256SUMS in sha256sum's format, and RELEASE.txt naming the commit, the compiler and
# the certificate. scripts/release.sh builds the exe and calls this; the tests call it on the exe
# they built.
#
#   package-release.sh --check        only tests the signing settings
#   package-release.sh --exe FILE --dist FOLDER --commit TEXT --compiler TEXT
#
# Settings come from the environment, never from arguments, so nothing secret reaches the process
# list (README, "Releasing"):
#   UNINSTALLER_SIGN_PKCS12           PKCS#12 file holding the key and its certificate chain, or
#   UNINSTALLER_SIGN_CERTS and _KEY   a PEM certificate chain (signer first) and its PEM key
#   UNINSTALLER_SIGN_PASSWORD_ENV     the name of the environment variable holding the password, or
#   UNINSTALLER_SIGN_PASSWORD_FILE    a file whose first line is the password
#   UNINSTALLER_SIGN_TIMESTAMP_URL    an RFC 3161 timestamp server (optional)
#   SOURCE_DATE_EPOCH                 the signing time, for byte-identical re-runs (optional)
#
# The password reaches openssl and osslsigncode on standard input only and is never written to a
# file. Every failure is one line on standard error, starting "release:". The release folder is
# put in place only once everything in it is complete: a failure leaves it absent or as it was.
set -euo pipefail
umask 022

fail() {
  echo "release: $*" >&2
  exit 1
}

mode=package exe='' dist='' commit='' compiler=''
while [ $# -gt 0 ]; do
  case $1 in
    --check) mode=check; shift ;;
    --exe | --dist | --commit | --compiler)
      [ $# -ge 2 ] || fail "$1 needs a value"
      printf -v "${1#--}" '%s' "$2"
      shift 2
      ;;
    *) fail "unknown argument: $1" ;;
  esac
done
if [ $mode = package ] && { [ -z "$exe" ] || [ -z "$dist" ] || [ -z "$commit" ] || [ -z "$compiler" ]; }; then
  fail "usage: package-release.sh --exe FILE --dist FOLDER --commit TEXT --compiler TEXT"
fi

scratch=$(mktemp -d)
stage=''
cleanup() {
  rm -rf "$scratch"
  if [ -n "$stage" ]; then rm -rf "$stage"; fi
}
trap cleanup EXIT

need_file() {
  [ -e "$1" ] || fail "$2 names a file that does not exist: $1"
  [ -f "$1" ] && [ -r "$1" ] || fail "$2 names a file that cannot be read: $1"
}

# The first line of a tool's error output that says something: OpenSSL's own error-stack lines
# ("40B7...:error:...") only repeat it in its internal terms.
first_reason() {
  grep -v -e '^[[:space:]]*$' -e '^[0-9A-F]\{8,\}:error:' "$1" | head -n 1 || true
}

# --- Settings -----------------------------------------------------------------------------------

p12=${UNINSTALLER_SIGN_PKCS12:-}
certs=${UNINSTALLER_SIGN_CERTS:-}
key=${UNINSTALLER_SIGN_KEY:-}
pass_env=${UNINSTALLER_SIGN_PASSWORD_ENV:-}
pass_file=${UNINSTALLER_SIGN_PASSWORD_FILE:-}
ts_url=${UNINSTALLER_SIGN_TIMESTAMP_URL:-}

signing=none
if [ -n "$p12" ]; then
  [ -z "$certs$key" ] || fail "set UNINSTALLER_SIGN_PKCS12 or UNINSTALLER_SIGN_CERTS and _KEY, not both"
  signing=pkcs12
elif [ -n "$certs$key" ]; then
  [ -n "$certs" ] && [ -n "$key" ] || fail "UNINSTALLER_SIGN_CERTS and UNINSTALLER_SIGN_KEY go together"
  signing=pem
elif [ -n "$pass_env$pass_file$ts_url" ]; then
  # A half-configured signer must not quietly give an unsigned release.
  fail "signing settings without a certificate: set UNINSTALLER_SIGN_PKCS12 or UNINSTALLER_SIGN_CERTS and _KEY"
fi
[ -z "$pass_env" ] || [ -z "$pass_file" ] ||
  fail "set UNINSTALLER_SIGN_PASSWORD_ENV or UNINSTALLER_SIGN_PASSWORD_FILE, not both"
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  [[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || fail "SOURCE_DATE_EPOCH is not a number of seconds"
fi

password='' have_password=0
if [ -n "$pass_env" ]; then
  [[ $pass_env =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] ||
    fail "UNINSTALLER_SIGN_PASSWORD_ENV must be the name of an environment variable"
  [ -n "${!pass_env+set}" ] || fail "UNINSTALLER_SIGN_PASSWORD_ENV names $pass_env, which is not set"
  password=${!pass_env}
  have_password=1
  # No tool started from here needs it in its environment: they get it on standard input.
  export -n "$pass_env"
elif [ -n "$pass_file" ]; then
  need_file "$pass_file" UNINSTALLER_SIGN_PASSWORD_FILE
  IFS= read -r password <"$pass_file" || [ -n "$password" ] || fail "the password file $pass_file is empty"
  have_password=1
fi

# Writes the password, and a line end, to standard output for a tool that reads it there.
give_password() {
  printf '%s\n' "$password"
}

# --- Certificate and key ------------------------------------------------------------------------
# Checked here, before anything is built or signed, so that each fault gets a reason of its own.
# The private key is only ever passed from one openssl to the next through a pipe.

signer=$scratch/signer.pem
err=$scratch/openssl.err
subject='' fingerprint=''
if [ $signing = pkcs12 ]; then
  [ $have_password = 1 ] ||
    fail "a PKCS#12 file needs its password: set UNINSTALLER_SIGN_PASSWORD_ENV or UNINSTALLER_SIGN_PASSWORD_FILE"
  need_file "$p12" UNINSTALLER_SIGN_PKCS12
  p12_options=()
  read_p12() {
    give_password | openssl pkcs12 "${p12_options[@]}" -in "$p12" -passin stdin "$@"
  }
  if ! read_p12 -nokeys -clcerts -out "$signer" 2>"$err"; then
    if grep -qi -e 'mac verify' -e 'invalid password' "$err"; then
      fail "the password does not open $p12"
    fi
    # Older exports encrypt with ciphers (RC2) that OpenSSL 3 keeps only in its legacy provider,
    # which osslsigncode loads as well.
    p12_options=(-legacy)
    if ! read_p12 -nokeys -clcerts -out "$signer" 2>"$err"; then
      reason=$(first_reason "$err")
      fail "$p12 is not a PKCS#12 file that openssl can read${reason:+ ($reason)}"
    fi
  fi
  grep -q 'BEGIN CERTIFICATE' "$signer" || fail "$p12 holds no certificate for its key"
  read_p12 -nocerts -nodes 2>"$err" | openssl pkey -pubout -out "$scratch/key.pub" 2>>"$err" ||
    fail "$p12 holds no private key that openssl can read"
elif [ $signing = pem ]; then
  need_file "$certs" UNINSTALLER_SIGN_CERTS
  need_file "$key" UNINSTALLER_SIGN_KEY
  openssl x509 -in "$certs" -out "$signer" 2>"$err" ||
    fail "$certs does not begin with a PEM certificate"
  if [ $have_password = 1 ]; then
    give_password | openssl pkey -in "$key" -passin stdin -pubout -out "$scratch/key.pub" 2>"$err" ||
      fail "cannot read the private key $key: wrong password, or not a PEM key"
  else
    # An empty password, so that openssl never stops to ask for one.
    openssl pkey -in "$key" -passin pass: -pubout -out "$scratch/key.pub" 2>"$err" ||
      fail "cannot read the private key $key: not a PEM key, or it needs a password (UNINSTALLER_SIGN_PASSWORD_ENV or _FILE)"
  fi
fi
if [ $signing != none ]; then
  openssl x509 -in "$signer" -noout -pubkey >"$scratch/cert.pub"
  cmp -s "$scratch/cert.pub" "$scratch/key.pub" ||
    fail "the private key does not match the certificate in ${p12:-$certs}"
  openssl x509 -in "$signer" -noout -checkend 0 >/dev/null ||
    fail "the certificate in ${p12:-$certs} expired on $(openssl x509 -in "$signer" -noout -enddate | cut -d= -f2)"
  subject=$(openssl x509 -in "$signer" -noout -subject -nameopt RFC2253)
  subject=${subject#subject=}
  fingerprint=$(openssl x509 -in "$signer" -noout -fingerprint -sha256)
  fingerprint=${fingerprint#*=}
fi

if [ $mode = check ]; then
  exit 0
fi

# --- The release folder -------------------------------------------------------------------------

need_file "$exe" --exe
name=$(basename "$exe")
dist=$(realpath -m "$dist")
parent=$(dirname "$dist")
[ ! -e "$dist" ] || [ -d "$dist" ] || fail "$dist is there and is not a folder"
mkdir -p "$parent"
# Beside the release folder, so that putting it in place is a rename.
stage=$(mktemp -d "$parent/.$(basename "$dist").new.XXXXXX")
chmod 755 "$stage"

if [ $signing = none ]; then
  cp "$exe" "$stage/$name"
else
  args=(sign -h sha256 -in "$exe" -out "$stage/$name")
  if [ $signing = pkcs12 ]; then
    args+=(-pkcs12 "$p12")
  else
    args+=(-certs "$certs" -key "$key")
  fi
  if [ $have_password = 1 ]; then args+=(-readpass -); fi
  if [ -n "$ts_url" ]; then args+=(-ts "$ts_url"); fi
  if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then args+=(-time "$SOURCE_DATE_EPOCH"); fi
  if ! give_password | osslsigncode "${args[@]}" >"$scratch/sign.out" 2>"$scratch/sign.err"; then
    reason=$(first_reason "$scratch/sign.err")
    fail "signing failed${reason:+: $reason}"
  fi
  # The signature is appended to the file and nothing else may change: removing it gives back the
  # built exe, byte for byte.
  osslsigncode remove-signature -in "$stage/$name" -out "$scratch/unsigned.exe" >/dev/null 2>&1 &&
    cmp -s "$exe" "$scratch/unsigned.exe" ||
    fail "signing changed the exe beyond appending its signature"
fi

(cd "$stage" && sha256sum -- "$name" >SHA256SUMS)

{
  echo "$name"
  echo "commit:      $commit"
  echo "compiler:    $compiler"
  if [ $signing = none ]; then
    echo "signature:   none, the exe is not signed"
  else
    tool=$(osslsigncode --version 2>/dev/null | head -n 1)
    timestamp="no timestamp"
    if [ -n "$ts_url" ]; then timestamp="timestamp from $ts_url"; fi
    echo "signature:   Authenticode, SHA-256 digest, by ${tool%%,*}; $timestamp"
    echo "certificate: $subject"
    echo "certificate SHA-256 fingerprint: $fingerprint"
    echo "exe without its signature, SHA-256: $(sha256sum <"$exe" | cut -d' ' -f1)"
  fi
} >"$stage/RELEASE.txt"

old=''
if [ -e "$dist" ]; then
  old=$(mktemp -d "$parent/.$(basename "$dist").old.XXXXXX")
  mv -T "$dist" "$old"
fi
if ! mv -T "$stage" "$dist"; then
  if [ -n "$old" ]; then mv -T "$old" "$dist"; fi
  fail "could not put the release in $dist"
fi
stage=''
if [ -n "$old" ]; then rm -rf "$old"; fi

if [ $signing = none ]; then
  echo "release: no signing settings, so $dist holds an UNSIGNED exe"
else
  echo "release: $dist holds $name signed by $subject, SHA256SUMS and RELEASE.txt"
fi
