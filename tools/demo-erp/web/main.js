// The main page: report buttons, the cache demo and the upload form, all calling the
// client's local service; the page's own requests to this server carry the token header.
(function () {
  'use strict';
  var token = sessionStorage.getItem('token');
  if (!token) {
    location.href = '/ac';
    return;
  }
  var service = (window.KOVRA_DEMO && window.KOVRA_DEMO.service) || 'http://127.0.0.1:7006';
  var origin = location.origin;
  var logBox = document.getElementById('log');

  document.getElementById('user').textContent = sessionStorage.getItem('username') || '';
  document.getElementById('logout').addEventListener('click', function () {
    sessionStorage.clear();
    location.href = '/ac';
  });

  function log(what, text) {
    var line = new Date().toLocaleTimeString() + '  ' + what + '\n' + text + '\n\n';
    logBox.textContent = line + logBox.textContent;
  }

  // A request to this server, with the token header the client watches for.
  function erpGet(address) {
    return fetch(address, { headers: { token: token }, cache: 'no-store' }).then(function (r) {
      return r.text();
    });
  }

  // A request to the local service; only simple requests, so no preflight is needed.
  function callService(path, init) {
    return fetch(service + path, init).then(function (r) {
      return r.text();
    }).then(function (text) {
      log(path, text);
      return text;
    }, function (error) {
      log(path, '无法连接本地服务 ' + service + '：' + error);
      throw error;
    });
  }

  function reportAction(id, path, silent) {
    erpGet('/erp-report/sample-data?iEtrId=' + encodeURIComponent(id)).then(function (data) {
      // Sample data names this server's files by a placeholder for its address.
      data = data.split('{{origin}}').join(origin);
      var form = new URLSearchParams();
      form.set('iEtrId', id);
      form.set('token', token);
      form.set('getReportURL', origin + '/erp-report/template');
      form.set('saveReportURL', origin + '/erp-report/save');
      form.set('data', data);
      var lang = document.getElementById('lang').value;
      if (lang) form.set('lang', lang);
      if (silent) form.set('silent', 'true');
      return callService(path, { method: 'POST', body: form });
    }).catch(function () { /* logged */ });
  }

  function button(label, onClick) {
    var b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.addEventListener('click', onClick);
    return b;
  }

  erpGet('/erp-report/list').then(function (text) {
    var reply = JSON.parse(text);
    if (reply.code === 401) {
      sessionStorage.clear();
      location.href = '/ac';
      return;
    }
    var body = document.querySelector('#reports tbody');
    reply.data.forEach(function (report) {
      var row = document.createElement('tr');
      var idCell = document.createElement('td');
      idCell.textContent = report.id;
      var nameCell = document.createElement('td');
      nameCell.textContent = report.name;
      var actions = document.createElement('td');
      actions.appendChild(button('打印', function () { reportAction(report.id, '/print', true); }));
      actions.appendChild(button('打印（对话框）', function () { reportAction(report.id, '/print', false); }));
      actions.appendChild(button('预览', function () { reportAction(report.id, '/preview', false); }));
      actions.appendChild(button('设计', function () { reportAction(report.id, '/design', false); }));
      row.appendChild(idCell);
      row.appendChild(nameCell);
      row.appendChild(actions);
      body.appendChild(row);
    });
  }).catch(function (error) {
    log('/erp-report/list', String(error));
  });

  function cacheKey() {
    return encodeURIComponent(document.getElementById('cache-key').value);
  }
  document.getElementById('cache-put').addEventListener('click', function () {
    // A text/plain body: form-encoded bodies do not count as data for the cache.
    callService('/cache/put?key=' + cacheKey(), {
      method: 'POST',
      body: document.getElementById('cache-value').value
    }).catch(function () {});
  });
  document.getElementById('cache-get').addEventListener('click', function () {
    callService('/cache/get?key=' + cacheKey()).then(function (text) {
      var reply = JSON.parse(text);
      if (reply.code === 0)
        document.getElementById('cache-value').value = JSON.stringify(reply.data);
    }).catch(function () {});
  });
  document.getElementById('cache-delete').addEventListener('click', function () {
    callService('/cache/delete?key=' + cacheKey()).catch(function () {});
  });

  document.getElementById('upload-form').addEventListener('submit', function (event) {
    event.preventDefault();
    var file = document.getElementById('upload-file').files[0];
    if (!file) return;
    var body = new FormData();
    body.append('file', file, file.name);
    var path = '/file/upload?fastHost=' + encodeURIComponent(origin);
    if (document.getElementById('upload-compress').checked) path += '&compress=1';
    callService(path, { method: 'POST', body: body }).then(function (text) {
      var reply = JSON.parse(text);
      var target = document.getElementById('upload-link');
      target.textContent = '';
      if (reply.code === 0 && reply.data && reply.data.url) {
        var link = document.createElement('a');
        link.href = origin + reply.data.url;
        link.textContent = '已上传：' + reply.data.url;
        target.appendChild(link);
      }
    }).catch(function () {});
  });
})();
