#!/usr/bin/env bash
# The system IKEv2 hand-off against the real NetworkManager and strongSwan, as a user's machine runs
# them: NetworkManager with its strongSwan plug-in (charon-nm) and a private system bus in one new
# network namespace, a strongSwan responder in another, joined by a veth pair; both from a private
# Debian 12 root (make_root.sh). The check program (tst_ikev2_real_networkmanager) runs as an
# unprivileged user in NetworkManager's namespace and drives the hand-off through the real driver.
# Nothing outside the two namespaces is touched; the root is kept under /var/cache between runs.
#
#   tests/integration/network_manager/run.sh [build folder]      (as root; default: build/)
#
# Exits 0 when every case passed, 1 when one failed, 77 when this machine cannot run the check.
# ZK4_NM_CHECK_KEEP=1 keeps the run's folder (/tmp/zk4-nm-check.*) with the daemons' logs. Arguments
# after the build folder go to the check program (one case: its name).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../../build}" && pwd)
shift || true
root=${ZK4_NM_ROOT:-/var/cache/zk4vpn-nm-root}
check=${ZK4_NM_CHECK_PROGRAM:-$build/bin/tst_ikev2_real_networkmanager}

skip() {
    echo "NetworkManager integration check skipped: $*"
    exit 77
}
[[ $(id -u) == 0 ]] || skip "it needs root (network namespaces, a private root)"
command -v unshare >/dev/null && command -v ip >/dev/null || skip "unshare or ip is missing"
unshare --net --mount true 2>/dev/null || skip "this machine cannot make network namespaces"
command -v debootstrap >/dev/null || skip "debootstrap is not installed (scripts/setup.sh installs it)"
[[ -x $check ]] || skip "$check is not built"
if [[ ! -f $root/.zk4-packages ]]; then
    mirror=$("$here/debian_mirror.sh")
    [[ -n $mirror ]] || skip "apt has no Debian bookworm source to build the private root from"
    # host[:port] of the archive, and the port its scheme implies when none is given
    authority=${mirror#*://}
    authority=${authority%%/*}
    port=80
    [[ $mirror == https:* ]] && port=443
    [[ $authority == *:* ]] && port=${authority##*:}
    timeout 10 bash -c "exec 3<>/dev/tcp/${authority%%:*}/$port" 2>/dev/null ||
        skip "Debian's archive ($mirror) cannot be reached to build the private root"
fi
echo "== private Debian root: $root"
"$here/make_root.sh" "$root"

work=$(mktemp -d /tmp/zk4-nm-check.XXXXXX)
chmod 755 "$work"
client=zk4nm-client-$$
server=zk4nm-server-$$
pids=()
cleanup() {
    local pid ns
    # Every process in the two namespaces is the check's (the daemons, the plug-in NetworkManager
    # started): all of them end, and nothing else.
    for ns in "$client" "$server"; do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
    done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    ip netns del "$client" 2>/dev/null || true
    ip netns del "$server" 2>/dev/null || true
    [[ -n ${ZK4_NM_CHECK_KEEP:-} ]] || rm -rf "$work"
}
trap cleanup EXIT

# --- the two namespaces and the link between them
ip netns add "$client"
ip netns add "$server"
ip -n "$client" link set lo up
ip -n "$server" link set lo up
ip -n "$client" link add veth0 type veth peer name veth1 netns "$server"
ip -n "$server" addr add 192.0.2.1/24 dev veth1
ip -n "$server" link set veth1 up
# The networks behind the responder: one reached by a split tunnel, one only by a full tunnel. The
# client's gateway (192.0.2.254) is nobody, so they are reached through the tunnel or not at all.
ip -n "$server" addr add 10.99.1.1/32 dev lo
ip -n "$server" addr add 10.99.2.1/32 dev lo

# --- certificates: a small CA, the responder's certificate, a client identity and a foreign key
pki="$work/pki"
mkdir -p "$pki"
(
    cd "$pki"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=ZK4 Check CA" \
        -keyout ca.key -out ca.crt 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=vpn.check.test" \
        -keyout server.key -out server.csr 2>/dev/null
    printf 'subjectAltName=DNS:eap.check.test,DNS:cert.check.test\nextendedKeyUsage=serverAuth\n' >server.ext
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext \
        -out server.crt 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=carol.check.test" \
        -keyout client.key -out client.csr 2>/dev/null
    printf 'subjectAltName=DNS:carol.check.test\n' >client.ext
    openssl x509 -req -in client.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile client.ext \
        -out client.crt 2>/dev/null
    openssl genpkey -algorithm ec -pkeyopt ec_paramgen_curve:P-256 -out other.key 2>/dev/null
    chmod 644 ./*
)

# --- one side: the private root under an overlay of its own (the cached root stays as built), with
# /proc, /sys, /dev, an empty /run and /tmp, chrooted, inside the side's network namespace. The process
# IDs stay the machine's: NetworkManager and the bus identify the check program by its process.
side() {
    local ns=$1 name=$2
    shift 2
    mkdir -p "$work/$name/upper" "$work/$name/work" "$work/$name/root"
    ip netns exec "$ns" unshare --mount --fork --kill-child -- bash -c '
        set -e
        root=$1 top=$2 share=$3
        shift 3
        mount --make-rprivate /
        mount -t overlay overlay -o "lowerdir=$root,upperdir=$top/upper,workdir=$top/work" "$top/root"
        r=$top/root
        mount -t proc proc "$r/proc"
        # Read-only, as in a container: NetworkManager then takes links as they are instead of waiting
        # for a udev that does not run here.
        mount -t sysfs -o ro sysfs "$r/sys"
        mount --rbind /dev "$r/dev"
        mount -t tmpfs tmpfs "$r/run"
        mount -t tmpfs tmpfs "$r/tmp"
        mkdir -p "$r/run/dbus" "$r$top/../home"
        mount --bind "$share" "$r/run/dbus"
        # The check program'"'"'s files (its certificates and keys) at the same path as outside, as on
        # a machine where NetworkManager and the program share one file system.
        mount --bind "$top/../home" "$r$top/../home"
        exec chroot "$r" "$@"' side "$root" "$work/$name" "$work/share-$name" "$@"
}
mkdir -p "$work/share-client" "$work/share-server" "$work/home"
chmod 755 "$work/share-client"
chmod 1777 "$work/home"

# --- what each side runs: written into its overlay before it starts
install_file() { # side path mode < content
    mkdir -p "$(dirname "$work/$1/upper$2")"
    cat >"$work/$1/upper$2"
    chmod "$3" "$work/$1/upper$2"
}
install_file server /etc/strongswan.conf 644 <<'CONF'
charon {
    load_modular = yes
    plugins {
        include strongswan.d/charon/*.conf
        # This kernel may have no ESP: the responder's ESP runs in user space too.
        kernel-libipsec {
            load = yes
        }
    }
    filelog {
        responder {
            path = /run/dbus/responder.log
            default = 1
            ike = 2
        }
    }
}
CONF
install_file server /etc/swanctl/swanctl.conf 644 <<'CONF'
connections {
    eap {
        pools = pool
        local {
            auth = pubkey
            certs = server.crt
            id = eap.check.test
        }
        remote {
            auth = eap-mschapv2
            eap_id = %any
        }
        children {
            net {
                local_ts = 0.0.0.0/0
            }
        }
    }
    psk {
        pools = pool
        local {
            auth = psk
            id = psk.check.test
        }
        remote {
            auth = psk
        }
        children {
            net {
                local_ts = 0.0.0.0/0
            }
        }
    }
    cert {
        pools = pool
        local {
            auth = pubkey
            certs = server.crt
            id = cert.check.test
        }
        remote {
            auth = pubkey
            cacerts = ca.crt
        }
        children {
            net {
                local_ts = 0.0.0.0/0
            }
        }
    }
}
pools {
    pool {
        addrs = 10.99.0.16/28
        dns = 10.99.1.53
    }
}
secrets {
    eap-alice {
        id = alice
        secret = right-password
    }
    ike-psk {
        secret = a-pre-shared-key-of-24ch
    }
}
CONF
# What the responder loads to refuse every new session (side.sh "refuse").
install_file server /etc/swanctl/refuse.conf 644 <<'CONF'
connections {
}
CONF
install_file server /etc/swanctl/x509/server.crt 644 <"$pki/server.crt"
install_file server /etc/swanctl/private/server.key 600 <"$pki/server.key"
install_file server /etc/swanctl/x509ca/ca.crt 644 <"$pki/ca.crt"

install_file client /etc/strongswan.conf 644 <<'CONF'
charon-nm {
    # The plug-in's own list, with user-space ESP (this kernel may have none) and without bypass-lan,
    # which with user-space ESP sends the LAN into the tunnel.
    load = aesni aes rc2 sha2 sha1 md5 mgf1 random nonce x509 revocation constraints pkcs1 pkcs7 sshkey pem openssl pkcs8 fips-prf gmp agent xcbc hmac kdf gcm drbg kernel-libipsec kernel-netlink socket-default eap-identity eap-md5 eap-gtc eap-mschapv2 eap-tls eap-ttls
    filelog {
        charon-nm {
            path = /run/dbus/charon-nm.log
            default = 1
            ike = 2
            cfg = 2
        }
    }
}
CONF
install_file client /etc/NetworkManager/NetworkManager.conf 644 <<'CONF'
[main]
plugins=keyfile
auth-polkit=false
dns=none
[keyfile]
unmanaged-devices=*,except:interface-name:veth0
[logging]
level=INFO
domains=DEFAULT,VPN:DEBUG,VPN_PLUGIN:DEBUG
CONF
install_file client /etc/NetworkManager/system-connections/lan.nmconnection 600 <<'CONF'
[connection]
id=lan
type=ethernet
interface-name=veth0
[ipv4]
method=manual
address1=192.0.2.2/24,192.0.2.254
[ipv6]
method=disabled
CONF
# The CA the certificate profile trusts, and the client identity, for the check program.
cp "$pki/ca.crt" "$pki/client.crt" "$pki/client.key" "$pki/other.key" "$work/share-client/"

# Each side runs its daemons and then answers one command a line on its fifo ("ok" or "failed").
install_file client /usr/local/bin/zk4-side 755 <"$here/side.sh"
install_file server /usr/local/bin/zk4-side 755 <"$here/side.sh"
for name in client server; do
    mkfifo -m 622 "$work/share-$name/in"
    mkfifo -m 644 "$work/share-$name/out"
done
side "$server" server /usr/local/bin/zk4-side server &
pids+=($!)
side "$client" client /usr/local/bin/zk4-side client &
pids+=($!)

ask() { # side command…: the side's answer
    local name=$1
    shift
    echo "$*" >"$work/share-$name/in" &&
        head -n1 <"$work/share-$name/out"
}
for name in server client; do
    answer=$(timeout 60 bash -c "$(declare -f ask); work=$work; ask $name ready" 2>&1) || true
    [[ $answer == ok ]] || {
        echo "answer: $answer"
        echo "the $name side did not start:"
        tail -30 "$work/share-$name"/*.log 2>/dev/null
        exit 1
    }
done
echo "== NetworkManager $(ask client version) and the responder are up"

# The check program as an unprivileged user (nobody: the same name inside the private root, where
# NetworkManager looks up the owner of the connection), on NetworkManager's private bus.
status=0
ip netns exec "$client" setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$work/home" TMPDIR="$work/home" QT_QPA_PLATFORM=offscreen \
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/share-client/system_bus_socket" \
    ZK4_NM_CHECK="$work" "$check" "$@" || status=$?
if [[ $status != 0 ]]; then
    echo "== the check failed; the daemons' logs:"
    for log in "$work"/share-*/*.log; do
        echo "--- $log"
        tail -60 "$log"
    done
    exit 1
fi
echo "== NetworkManager integration check passed"
