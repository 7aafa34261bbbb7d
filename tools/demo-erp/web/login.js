// Sign-in: the client adds the "timestamp" and "secretkey" headers to this request; the
// server answers with the token that the main page then sends with its requests.
(function () {
  'use strict';
  var form = document.getElementById('login-form');
  var status = document.getElementById('login-status');

  form.addEventListener('submit', function (event) {
    event.preventDefault();
    var username = document.getElementById('username').value;
    var password = document.getElementById('password').value;
    var address = '/erp-acc/auth/login?username=' + encodeURIComponent(username) +
      '&password=' + encodeURIComponent(password);
    status.textContent = '正在登录…';
    status.className = 'status';

    var xhr = new XMLHttpRequest();
    xhr.open('GET', address);
    xhr.onload = function () {
      var reply = null;
      try { reply = JSON.parse(xhr.responseText); } catch (e) { /* shown below */ }
      if (reply && reply.code === 0 && reply.data && reply.data.token) {
        sessionStorage.setItem('token', reply.data.token);
        sessionStorage.setItem('username', username);
        location.href = '/ac/main.html';
        return;
      }
      status.className = 'status error';
      status.textContent = '登录失败：' + (reply && reply.message ? reply.message : 'HTTP ' + xhr.status);
    };
    xhr.onerror = function () {
      status.className = 'status error';
      status.textContent = '无法连接服务器';
    };
    xhr.send();
  });

  if (sessionStorage.getItem('token')) {
    status.textContent = '已登录，可直接进入主页面。';
    var link = document.createElement('a');
    link.href = '/ac/main.html';
    link.textContent = ' 进入';
    status.appendChild(link);
  }
})();
