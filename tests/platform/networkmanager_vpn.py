'''NetworkManager mock with VPN connections that go up, fail with a reason and go down.

Loads python-dbusmock's "networkmanager" template and adds what it lacks for a VPN: activating a
"vpn" connection makes an active connection that also carries the VPN.Connection interface, with
VpnState, VpnStateChanged and StateChanged; DeactivateConnection takes it down as NetworkManager does.
The test moves it with SetVpnState and gives it addresses and DNS with SetVpnIpConfig. AgentManager,
Update2, Save, ClearSecrets and AddConnection2 are there for nmcli and libnm.

Where it matters it does what NetworkManager 1.42 with the strongSwan plug-in was seen to do:
activating a VPN that is active already is refused (ConnectionAlreadyActive); a deactivation is
answered at once and ends the connection a moment later, and its plug-in stops a moment after that (a
VPN activated before then fails, as the stopping plug-in takes it); a refused login ends the connection with
reason 0 (the cause comes only in the plug-in's Failure signal, see SetVpnPluginFailure); Update
without any secret keeps the secrets stored before, and only ClearSecrets removes them.
'''

import itertools

import dbus
from gi.repository import GLib

import dbusmock
from dbusmock import MOCK_IFACE
from dbusmock.templates import networkmanager as stock
from dbusmock.templates.networkmanager import *  # noqa: F401,F403 (the stock template's mock methods)

BUS_NAME = stock.BUS_NAME
MAIN_OBJ = stock.MAIN_OBJ
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

VPN_IFACE = 'org.freedesktop.NetworkManager.VPN.Connection'
AGENT_MANAGER_OBJ = '/org/freedesktop/NetworkManager/AgentManager'
AGENT_MANAGER_IFACE = 'org.freedesktop.NetworkManager.AgentManager'

# NMVpnConnectionState and NMActiveConnectionState
VPN_PREPARE, VPN_ACTIVATED, VPN_FAILED, VPN_DISCONNECTED = 1, 5, 6, 7
ACTIVE_ACTIVATING, ACTIVE_ACTIVATED, ACTIVE_DEACTIVATING, ACTIVE_DEACTIVATED = 1, 2, 3, 4
REASON_USER_DISCONNECTED = 2
PLUGIN_OBJ = '/org/freedesktop/NetworkManager/VPN/Plugin'
PLUGIN_IFACE = 'org.freedesktop.NetworkManager.VPN.Plugin'
DEACTIVATION_DELAY_MS = 50
IP_CONFIG_NUMBERS = itertools.count()
PLUGIN = {'stopping': False, 'orphaned': False}
REASON_SERVICE_START_FAILED = 8
PLUGIN_STOPPED = 6


def active_vpn_of(conn):
    manager = dbusmock.get_object(stock.MANAGER_OBJ)
    for path in manager.Get(stock.MANAGER_IFACE, 'ActiveConnections'):
        props = dbusmock.get_object(path).props
        if VPN_IFACE in props and props[stock.ACTIVE_CONNECTION_IFACE]['Connection'] == conn:
            return path
    return None


def activate_connection(self, conn, dev, specific):
    settings = dbusmock.get_object(conn).settings
    if settings['connection']['type'] != 'vpn':
        return stock.activate_connection(self, conn, dev, specific)
    if active_vpn_of(conn):
        raise dbus.exceptions.DBusException(f"Connection '{settings['connection']['id']}' is already active",
                                            name='org.freedesktop.NetworkManager.ConnectionAlreadyActive')
    active_connections = dbusmock.get_object(stock.MANAGER_OBJ).Get(stock.MANAGER_IFACE, 'ActiveConnections')
    count = 0
    while dbus.ObjectPath(f'/org/freedesktop/NetworkManager/ActiveConnection/{count}') in active_connections:
        count += 1
    path = stock.AddActiveConnection(self, [], conn, specific, str(count),
                                     dbus.UInt32(ACTIVE_ACTIVATING))
    active = dbusmock.get_object(path)
    active.AddProperties(VPN_IFACE, {'VpnState': dbus.UInt32(VPN_PREPARE), 'Banner': ''})
    active.AddProperties(stock.ACTIVE_CONNECTION_IFACE,
                         {'Ip4Config': dbus.ObjectPath('/'), 'Ip6Config': dbus.ObjectPath('/')})
    active.EmitSignal(VPN_IFACE, 'VpnStateChanged', 'uu', [dbus.UInt32(VPN_PREPARE), dbus.UInt32(0)])
    if PLUGIN['stopping']:
        GLib.timeout_add(DEACTIVATION_DELAY_MS, lambda: end_vpn(path, VPN_FAILED, 1) and False)
    elif PLUGIN['orphaned']:
        # The plug-in refuses (wrong state) and the daemon stops it: the next start works.
        PLUGIN['orphaned'] = False
        GLib.timeout_add(DEACTIVATION_DELAY_MS,
                         lambda: end_vpn(path, VPN_FAILED, REASON_SERVICE_START_FAILED) and False)
    return dbus.ObjectPath(path)


def end_vpn(active_path, vpn_state, reason):
    # NetworkManager says the active connection is gone before the VPN state follows.
    active = dbusmock.get_object(active_path)
    active.Set(stock.ACTIVE_CONNECTION_IFACE, 'State', dbus.UInt32(ACTIVE_DEACTIVATED))
    active.EmitSignal(stock.ACTIVE_CONNECTION_IFACE, 'StateChanged', 'uu',
                      [dbus.UInt32(ACTIVE_DEACTIVATED), dbus.UInt32(reason)])
    active.Set(VPN_IFACE, 'VpnState', dbus.UInt32(vpn_state))
    active.EmitSignal(VPN_IFACE, 'VpnStateChanged', 'uu', [dbus.UInt32(vpn_state), dbus.UInt32(reason)])
    manager = dbusmock.get_object(stock.MANAGER_OBJ)
    active_connections = manager.Get(stock.MANAGER_IFACE, 'ActiveConnections')
    if active_path in active_connections:
        active_connections.remove(dbus.ObjectPath(active_path))
        manager.SetProperty(stock.MANAGER_OBJ, stock.MANAGER_IFACE, 'ActiveConnections', active_connections)
    manager.object_manager_emit_removed(active_path)
    manager.RemoveObject(active_path)


def deactivate_connection(self, active_path):
    manager = dbusmock.get_object(stock.MANAGER_OBJ)
    if active_path not in manager.Get(stock.MANAGER_IFACE, 'ActiveConnections'):
        raise dbus.exceptions.DBusException('The connection was not active.',
                                            name='org.freedesktop.NetworkManager.ConnectionNotActive')
    active = dbusmock.get_object(active_path)
    if VPN_IFACE not in active.props:
        return stock.deactivate_connection(self, active_path)
    active.Set(stock.ACTIVE_CONNECTION_IFACE, 'State', dbus.UInt32(ACTIVE_DEACTIVATING))
    active.EmitSignal(stock.ACTIVE_CONNECTION_IFACE, 'StateChanged', 'uu',
                      [dbus.UInt32(ACTIVE_DEACTIVATING), dbus.UInt32(REASON_USER_DISCONNECTED)])

    def plugin_stopped():
        PLUGIN['stopping'] = False
        dbusmock.get_object(PLUGIN_OBJ).EmitSignal(PLUGIN_IFACE, 'StateChanged', 'u', [dbus.UInt32(PLUGIN_STOPPED)])
        return False

    def finish():
        if active_path in manager.Get(stock.MANAGER_IFACE, 'ActiveConnections'):
            end_vpn(active_path, VPN_DISCONNECTED, REASON_USER_DISCONNECTED)
        GLib.timeout_add(DEACTIVATION_DELAY_MS, plugin_stopped)
        return False
    PLUGIN['stopping'] = True
    GLib.timeout_add(DEACTIVATION_DELAY_MS, finish)
    return None


def connection_update(self, settings):
    '''NetworkManager's Update: the settings are replaced; without any secret the stored ones stay.'''
    has_secrets = any(setting.get('secrets') for setting in settings.values())
    kept = {name: setting['secrets'] for name, setting in self.settings.items() if 'secrets' in setting}
    self.settings = {name: dict(setting) for name, setting in settings.items()}
    for name, setting in self.settings.items():
        setting.pop('secrets', None)
        if has_secrets and settings[name].get('secrets'):
            setting['secrets'] = settings[name]['secrets']
        elif not has_secrets and name in kept:
            setting['secrets'] = kept[name]
    self.EmitSignal(stock.CSETTINGS_IFACE, 'Updated', '', [])


def clear_secrets(self):
    for setting in self.settings.values():
        setting.pop('secrets', None)
    self.EmitSignal(stock.CSETTINGS_IFACE, 'Updated', '', [])


def load(mock, parameters):
    stock.load(mock, parameters)
    manager = dbusmock.get_object(stock.MANAGER_OBJ)
    manager.activate_connection = activate_connection
    manager.deactivate_connection = deactivate_connection
    settings = dbusmock.get_object(stock.SETTINGS_OBJ)
    settings.AddMethods(stock.SETTINGS_IFACE, [
        ('AddConnection2', 'a{sa{sv}}ua{sv}', 'oa{sv}', 'ret = (self.SettingsAddConnection(args[0]), {})'),
    ])
    mock.AddObject(PLUGIN_OBJ, PLUGIN_IFACE, {}, [])
    mock.AddObject(AGENT_MANAGER_OBJ, AGENT_MANAGER_IFACE, {}, [
        ('Register', 's', '', ''),
        ('RegisterWithCapabilities', 'su', '', ''),
        ('Unregister', '', '', ''),
    ])


@dbus.service.method(MOCK_IFACE, in_signature='ouu', out_signature='')
def SetVpnState(_self, active_path, vpn_state, reason):
    '''Moves a VPN active connection to a VPN state with a reason, as the VPN plugin would.'''
    active = dbusmock.get_object(active_path)
    if vpn_state in (VPN_FAILED, VPN_DISCONNECTED):
        end_vpn(active_path, vpn_state, reason)
        return
    active.Set(VPN_IFACE, 'VpnState', dbus.UInt32(vpn_state))
    active.EmitSignal(VPN_IFACE, 'VpnStateChanged', 'uu', [dbus.UInt32(vpn_state), dbus.UInt32(reason)])
    if vpn_state == VPN_ACTIVATED:
        active.Set(stock.ACTIVE_CONNECTION_IFACE, 'State', dbus.UInt32(ACTIVE_ACTIVATED))
        active.EmitSignal(stock.ACTIVE_CONNECTION_IFACE, 'StateChanged', 'uu',
                          [dbus.UInt32(ACTIVE_ACTIVATED), dbus.UInt32(reason)])


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='')
def SetVpnPluginOrphaned(_self):
    '''As after a restart of the daemon while a VPN ran: its plug-in still runs the old tunnel.'''
    PLUGIN['orphaned'] = True


@dbus.service.method(MOCK_IFACE, in_signature='u', out_signature='')
def SetVpnPluginFailure(_self, failure):
    '''The plug-in's Failure signal: 0 login failed, 1 connect failed, 2 bad IP configuration.'''
    dbusmock.get_object(PLUGIN_OBJ).EmitSignal(PLUGIN_IFACE, 'Failure', 'u', [dbus.UInt32(failure)])


@dbus.service.method(MOCK_IFACE, in_signature='ossasas', out_signature='')
def SetVpnIpConfig(self, active_path, ipv4, ipv6, nameservers, domains):
    '''Gives a VPN active connection its IPv4 and IPv6 configuration (addresses, name servers, domains).'''
    active = dbusmock.get_object(active_path)
    # A path of its own each time: a later connection may reuse the active connection's number.
    name = next(IP_CONFIG_NUMBERS)
    ip4 = f'/org/freedesktop/NetworkManager/IP4Config/vpn{name}'
    self.AddObject(ip4, 'org.freedesktop.NetworkManager.IP4Config', {
        'AddressData': dbus.Array([{'address': ipv4, 'prefix': dbus.UInt32(32)}], signature='a{sv}'),
        'NameserverData': dbus.Array([{'address': n} for n in nameservers], signature='a{sv}'),
        'Domains': dbus.Array(domains, signature='s'),
        'Searches': dbus.Array([], signature='s'),
    }, [])
    active.Set(stock.ACTIVE_CONNECTION_IFACE, 'Ip4Config', dbus.ObjectPath(ip4))
    if ipv6:
        ip6 = f'/org/freedesktop/NetworkManager/IP6Config/vpn{name}'
        self.AddObject(ip6, 'org.freedesktop.NetworkManager.IP6Config', {
            'AddressData': dbus.Array([{'address': ipv6, 'prefix': dbus.UInt32(128)}], signature='a{sv}'),
        }, [])
        active.Set(stock.ACTIVE_CONNECTION_IFACE, 'Ip6Config', dbus.ObjectPath(ip6))


@dbus.service.method(stock.SETTINGS_IFACE, in_signature='a{sa{sv}}', out_signature='o')
def SettingsAddConnection(self, connection_settings):
    '''The stock connection, with the methods NetworkManager's own connections have besides.'''
    path = stock.SettingsAddConnection(self, connection_settings)
    connection = dbusmock.get_object(path)
    connection.ConnectionUpdate = connection_update
    connection.ConnectionClearSecrets = clear_secrets
    connection.AddMethods(stock.CSETTINGS_IFACE, [
        ('Update2', 'a{sa{sv}}ua{sv}', 'a{sv}', 'self.ConnectionUpdate(self, args[0]); ret = {}'),
        ('Save', '', '', ''),
        ('ClearSecrets', '', '', 'self.ConnectionClearSecrets(self)'),
    ])
    return path
