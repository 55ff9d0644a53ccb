'''systemd-resolved mock: the Manager's GetLink and one Link object per configured interface index.

Parameters: {"links": {"<ifindex>": {"DNS": [[family, [address bytes]]], "Domains": [[name, route_only]]}}}
'''

import dbus

BUS_NAME = 'org.freedesktop.resolve1'
MAIN_OBJ = '/org/freedesktop/resolve1'
MAIN_IFACE = 'org.freedesktop.resolve1.Manager'
LINK_IFACE = 'org.freedesktop.resolve1.Link'
SYSTEM_BUS = True


def load(mock, parameters):
    links = parameters.get('links', {})
    mock.AddMethod(MAIN_IFACE, 'GetLink', 'i', 'o',
                   'if str(args[0]) not in self.links: raise dbus.exceptions.DBusException('
                   '"no such link", name="org.freedesktop.resolve1.NoSuchLink")\n'
                   'ret = dbus.ObjectPath("/org/freedesktop/resolve1/link/_" + str(args[0]))')
    mock.links = {str(k): v for k, v in links.items()}
    for index, link in links.items():
        mock.AddObject(f'/org/freedesktop/resolve1/link/_{index}', LINK_IFACE, {
            'DNS': dbus.Array([dbus.Struct((dbus.Int32(f), dbus.ByteArray(bytes(a)))) for f, a in link.get('DNS', [])],
                              signature='(iay)'),
            'Domains': dbus.Array([dbus.Struct((d, dbus.Boolean(r))) for d, r in link.get('Domains', [])],
                                  signature='(sb)'),
        }, [])
